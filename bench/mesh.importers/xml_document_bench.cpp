// What TinyXML's document of a Cal3D file takes, measured (the heap in use before and after the
// parse) beside the importer's estimate from the text's nodes and attributes, which the state's
// memory is charged before the parse: texts shaped like written models and the shapes that cost
// the most a byte. The estimate must never fall below the measure.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>

#include "zel_cal3d_loader.h"

namespace {

std::string repeated(const std::string& part, int n)
{
  std::string s;
  for (int i = 0; i < n; ++i) s += part;
  return s;
}

const std::string vertex =
    "  <VERTEX ID=\"0\" NUMINFLUENCES=\"1\">\n      <POS>0.195200 0.000000 0.000000</POS>\n"
    "      <NORM>0.970143 0.242536 0.000000</NORM>\n      <TEXCOORD>0.000000 0.000000</TEXCOORD>\n"
    "      <INFLUENCE ID=\"0\">1.000000</INFLUENCE>\n    </VERTEX>\n";

struct shape {
  const char* name;
  std::string text;
};

const shape shapes[] = {
    {"written_model", "<MESH>" + repeated(vertex, 20000) + "</MESH>"},
    {"compact_vertices",
     "<MESH>" +
         repeated("<VERTEX NUMINFLUENCES=\"1\"><POS>0 0 0</POS><NORM>0 1 0</NORM><INFLUENCE ID=\"0\">1</INFLUENCE></VERTEX>",
                  20000) +
         "</MESH>"},
    {"empty_elements", "<r>" + repeated("<a/>", 100000) + "</r>"},
    {"text_elements", "<r>" + repeated("<a>x</a>", 100000) + "</r>"},
    {"attributes", "<r>" + repeated("<a b='' c='' d='' e='' f='' g='' h=''/>", 100000) + "</r>"},
    {"comments", "<r>" + repeated("<!---->", 100000) + "</r>"},
};

void document(benchmark::State& state)
{
  const shape& s = shapes[state.range(0)];
  state.SetLabel(s.name);
  double measured = 0;
  for (auto _ : state) {
    const size_t before = mallinfo2().uordblks;
    TiXmlDocument* d = new TiXmlDocument;
    d->Parse(s.text.c_str());
    measured = (double)(mallinfo2().uordblks - before);
    state.PauseTiming();
    delete d;
    state.ResumeTiming();
  }
  const double estimate = (double)zel_cal3d::xml_document_bytes(s.text);
  state.counters["text_bytes"] = (double)s.text.size();
  state.counters["measured_bytes"] = measured;
  state.counters["estimate_bytes"] = estimate;
  state.counters["estimate_over_measured"] = estimate / measured;
  state.counters["measured_over_text"] = measured / (double)s.text.size();
}

}  // namespace

BENCHMARK(document)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
