// zelf: plain files, archive entries, the container's byte layout as an independent reader sees
// it, archives written by an independent writer, damaged archives, and handles that outlive a
// mode change.
#include "zelfst/zelf.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "zelfst/zel_lzma.h"
#include "zelfst_test_util.h"

namespace {

using zt::temp_dir;

// Reads from the handle's current position, not from its start, until a read gives 0 bytes. Pieces
// of 1000 bytes make longer data cross several reads, so the position kept in the handle is tested
// as well.
std::string read_all(zelf& fs, zelf_handle* h) {
  std::string s;
  char buf[1000];
  uint64_t n;
  while ((n = fs.f_read(buf, sizeof buf, h)) > 0) s.append(buf, n);
  return s;
}

// Opens an entry (or file) and gives its bytes; *ok tells whether the open succeeded.
std::string slurp(zelf& fs, const char* name, bool* ok = nullptr) {
  zelf_handle* h = fs.f_open(name, "rb");
  // An empty result stands both for a failed open and for an empty entry, so a caller that must
  // tell them apart passes ok.
  if (ok) *ok = h != nullptr;
  if (!h) return "";
  std::string s = read_all(fs, h);
  fs.f_close(h);
  return s;
}

// The same seed gives the same bytes in every run, and the data hardly compresses, which the tests
// use when they need a payload about as large as its data.
std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, 0);
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// Appends v with its lowest byte first, whatever the byte order of the machine: 3 becomes 3, 0, 0,
// 0.
void le32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
}

// One record by hand: L, name, 0, payload.
std::string record(const std::string& name, const std::string& payload) {
  // Nothing is checked here, so a test can build records that the writer would refuse. L leaves
  // out its own four bytes: for the name "ok" it is 2 + 1 + the payload's size.
  std::string s;
  le32(s, static_cast<uint32_t>(name.size() + 1 + payload.size()));
  return s + name + std::string(1, '\0') + payload;
}

std::string payload_of(const std::string& data) {
  // The buffer has the encoder's worst-case size; n is the length really used, and the rest is cut
  // off.
  std::vector<unsigned char> out(zel_lzma_encode_capacity(data.size()));
  uint64_t n = 0;
  zel_lzma_encode(reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data(), out.size(), &n);
  return std::string(reinterpret_cast<char*>(out.data()), n);
}

// ---------------------------------------------------------------------------------------------
// Plain mode

TEST(Plain, NullOrEmptyNameGivesNull) {
  zelf fs;
  EXPECT_EQ(nullptr, fs.f_open(nullptr, "r"));
  EXPECT_EQ(nullptr, fs.f_open("", "r"));
  EXPECT_EQ(nullptr, fs.f_open("", "w"));
}

TEST(Plain, BasePathIsJoinedDirectlyAndBackslashesBecomeSlashes) {
  temp_dir d;
  mkdir((d / "sub").c_str(), 0700);
  zt::write_file(d / "dataa.txt", "joined");
  zt::write_file(d / "sub/f.txt", "converted");
  zelf fs;
  // No separator is added between base and name: ".../data" and "a.txt" give ".../dataa.txt", the
  // file written above. A caller who means a folder must end the base with a slash, as the second
  // half does.
  fs.set_base_path(zel_string((d / "data").c_str()));
  EXPECT_EQ("joined", slurp(fs, "a.txt"));
  fs.set_base_path(zel_string((d.path() + "/").c_str()));
  EXPECT_EQ("converted", slurp(fs, "sub\\f.txt"));
  zel_string base = fs.get_base_path();
  EXPECT_EQ(d.path() + "/", std::string(base.zero_add()));
}

TEST(Plain, ReadsWritesAndSizeRewinds) {
  temp_dir d;
  zelf fs;
  zelf_handle* w = fs.f_open((d / "t.txt").c_str(), "w");
  ASSERT_NE(nullptr, w);
  EXPECT_GE(fs.f_puts("first line\nsecond\n", w), 0);
  fs.f_close(w);

  zelf_handle* h = fs.f_open((d / "t.txt").c_str(), "r");
  ASSERT_NE(nullptr, h);
  // Open mode 0 marks a plain file. Such a handle leaves its filename empty, unlike an archive
  // read handle.
  EXPECT_EQ(0, h->open_mode);
  EXPECT_EQ(0u, h->filename.size());
  char line[64];
  ASSERT_NE(nullptr, fs.f_gets(line, sizeof line, h));
  EXPECT_STREQ("first line\n", line);
  // 11 bytes for "first line" with its newline and 7 for "second" with its own make 18. Taking the
  // size moves the stream, so code that asks in the middle of reading loses its place.
  EXPECT_EQ(18, fs.f_get_size(h));
  // The size query put the stream back at its start.
  ASSERT_NE(nullptr, fs.f_gets(line, sizeof line, h));
  EXPECT_STREQ("first line\n", line);
  fs.f_close(h);

  h = fs.f_open((d / "t.txt").c_str(), "r");
  // The text comes back with a closing 0 in memory that belongs to the caller, who must release it
  // with free.
  char* all = fs.f_gets_entire(h);
  ASSERT_NE(nullptr, all);
  EXPECT_STREQ("first line\nsecond\n", all);
  free(all);
  fs.f_close(h);
}

TEST(Plain, SizeOfSomethingThatIsNotARegularFileFailsCleanly) {
  temp_dir d;
  mkdir((d / "dir").c_str(), 0700);
  ASSERT_EQ(0, mkfifo((d / "fifo").c_str(), 0600));
  zelf fs;
  // A read opens neither (see ReadsOpenOnlyRegularFiles); "r+" opens a FIFO without waiting
  // for a writer, and such a handle has no size to take.
  zelf_handle* h = fs.f_open((d / "fifo").c_str(), "r+");
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(-1, fs.f_get_size(h));
  testing::internal::CaptureStdout();
  // Without a size no buffer can be made, so the whole-file read reports an error and returns
  // null.
  EXPECT_EQ(nullptr, fs.f_gets_entire(h));
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("ERROR in"));
  fs.f_close(h);
}

// A read never waits on opening and opens nothing but a regular file: a FIFO without a writer
// (which a blocking open would wait on for ever; the test's time limit catches that), a device,
// a folder. A link to a regular file is read as the file.
TEST(Plain, ReadsOpenOnlyRegularFiles) {
  temp_dir d;
  mkdir((d / "dir").c_str(), 0700);
  ASSERT_EQ(0, mkfifo((d / "fifo.png").c_str(), 0600));
  zt::write_file(d / "file.txt", "text");
  ASSERT_EQ(0, symlink((d / "file.txt").c_str(), (d / "link.txt").c_str()));
  // The check must look at what a link leads to: link.txt leads to a regular file and opens, while
  // link.png leads to the FIFO and must be refused without waiting.
  ASSERT_EQ(0, symlink((d / "fifo.png").c_str(), (d / "link.png").c_str()));
  struct row {
    std::string name;
    bool opens;
  } rows[] = {
      {d / "file.txt", true}, {d / "link.txt", true}, {d / "fifo.png", false}, {d / "link.png", false},
      {d / "dir", false},     {"/dev/zero", false},   {"/dev/null", false},    {d / "missing", false},
  };
  zelf fs;
  for (const row& r : rows) {
    for (const char* mode : {"r", "rb"}) {
      zelf_handle* h = fs.f_open(r.name.c_str(), mode);
      EXPECT_EQ(r.opens, h != nullptr) << r.name << " " << mode;
      if (h) {
        EXPECT_EQ("text", read_all(fs, h)) << r.name;
      }
      // h is null for the refused rows; f_close accepts that.
      fs.f_close(h);
    }
    // is_file has to agree with what a read can open, or callers would test for a file and then
    // fail to open it.
    EXPECT_EQ(r.opens, fs.is_file(r.name.c_str())) << r.name;
  }
  // The same below a base path.
  fs.set_base_path(zel_string((d.path() + "/").c_str()));
  EXPECT_EQ("text", slurp(fs, "file.txt"));
  EXPECT_EQ(nullptr, fs.f_open("fifo.png", "rb"));
  EXPECT_EQ(nullptr, fs.f_open("dir", "r"));
}

// Below a base path a read, like a write, stays inside it: a name that is absolute or has a ".."
// part opens nothing, even when it names a real file, and gives no message of its own (the
// caller reports its failure). Without a base path the caller names whole paths.
TEST(Plain, ReadsThatLeaveTheBaseFolderAreRefused) {
  temp_dir d;
  mkdir((d / "base").c_str(), 0700);
  mkdir((d / "base/sub").c_str(), 0700);
  zt::write_file(d / "outside.txt", "o");
  zt::write_file(d / "base/inside.txt", "i");
  zelf fs;
  // The closing slash makes the base a folder; without it the names would be glued to the word
  // "base".
  fs.set_base_path(zel_string((d / "base/").c_str()));
  // The rows hold names that climb out with either kind of slash, absolute names, and one that
  // starts with a backslash and becomes absolute after conversion. "sub/../inside.txt" ends inside
  // the base and is still refused, as the rule looks at the parts and does not resolve them.
  struct row {
    std::string name;
    const char* bytes;  // null: refused
  } rows[] = {
      {"inside.txt", "i"},
      {"sub/../inside.txt", nullptr},
      {"../outside.txt", nullptr},
      {"sub/../../outside.txt", nullptr},
      {"..\\outside.txt", nullptr},
      {"sub\\..\\..\\outside.txt", nullptr},
      {d / "outside.txt", nullptr},
      {d / "base/inside.txt", nullptr},
      {"\\" + (d / "outside.txt").substr(1), nullptr},
      {"inside..txt", "dots"},
  };
  // This file must exist before the loop, because the last row expects to read it: two dots within
  // a longer name are not a ".." part.
  zt::write_file(d / "base/inside..txt", "dots");
  for (const row& r : rows) {
    // Each row gets its own capture, so that the empty text at the end of the loop body holds for
    // that row alone, including is_file and leaves_base.
    testing::internal::CaptureStdout();
    bool opened = false;
    const std::string bytes = slurp(fs, r.name.c_str(), &opened);
    EXPECT_EQ(r.bytes != nullptr, opened) << r.name;
    if (r.bytes) {
      EXPECT_EQ(r.bytes, bytes) << r.name;
    }
    // Three answers must agree for a name: whether it opens, whether is_file finds it, and whether
    // leaves_base rejects it. Every accepted row names an existing file, so here one is the exact
    // opposite of the other.
    EXPECT_EQ(r.bytes != nullptr, fs.is_file(r.name.c_str())) << r.name;
    EXPECT_EQ(r.bytes == nullptr, fs.leaves_base(r.name.c_str())) << r.name;
    EXPECT_EQ(r.bytes == nullptr, fs.leaves_base(zel_string(r.name.c_str()))) << r.name;
    EXPECT_EQ("", testing::internal::GetCapturedStdout()) << r.name;
  }
  // An object without a base path applies no such rule: absolute names and ".." parts open, and
  // leaves_base says false.
  zelf plain;
  EXPECT_EQ("o", slurp(plain, (d / "outside.txt").c_str()));
  EXPECT_EQ("o", slurp(plain, (d / "base/../outside.txt").c_str()));
  EXPECT_FALSE(plain.leaves_base((d / "outside.txt").c_str()));
}

TEST(Plain, WritesThatLeaveTheBaseFolderAreRefused) {
  temp_dir d;
  mkdir((d / "base").c_str(), 0700);
  zelf fs;
  fs.set_base_path(zel_string((d / "base/").c_str()));
  for (const char* name : {"../escape.txt", "sub/../../escape.txt", "..\\escape.txt", "/abs.txt", "\\abs.txt"}) {
    // One capture covers the three modes that could change a file. Unlike a refused read, a
    // refused write prints a message.
    testing::internal::CaptureStdout();
    EXPECT_EQ(nullptr, fs.f_open(name, "w")) << name;
    EXPECT_EQ(nullptr, fs.f_open(name, "a")) << name;
    EXPECT_EQ(nullptr, fs.f_open(name, "r+")) << name;
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("leaves the base folder")) << name;
  }
  // A null handle alone would not show that the file was left uncreated, so the place outside the
  // base is checked too.
  EXPECT_FALSE(zt::exists(d / "escape.txt"));
  // Names that stay inside are written (reads: ReadsThatLeaveTheBaseFolderAreRefused).
  zelf_handle* h = fs.f_open("inside..txt", "w");
  ASSERT_NE(nullptr, h);
  fs.f_close(h);
  // Without a base path the caller owns the whole path.
  zelf plain;
  h = plain.f_open((d / "full.txt").c_str(), "w");
  ASSERT_NE(nullptr, h);
  plain.f_close(h);
}

// A name is unsafe if it starts with a slash or backslash, or if one of its parts is exactly "..".
// Both slashes separate parts, and an empty part changes nothing, as in "a//../b". Dots inside a
// longer part are harmless, and the empty name and "." pass.
TEST(SafeName, Table) {
  struct row {
    const char* name;
    bool safe;
  } rows[] = {
      {"a.txt", true},      {"dir/a.txt", true}, {"..a", true},      {"a..", true},  {"a/..b/c", true},
      {"", true},           {".", true},         {"..", false},      {"../a", false}, {"a/..", false},
      {"a/../b", false},    {"a\\..\\b", false}, {"/etc/x", false},  {"\\x", false},  {"a//../b", false},
  };
  for (const row& r : rows) {
    EXPECT_EQ(r.safe, zelf::is_safe_name(r.name)) << r.name;
    EXPECT_EQ(r.safe, zelf::is_safe_name(zel_string(r.name))) << r.name;
  }
  EXPECT_FALSE(zelf::is_safe_name(static_cast<const char*>(nullptr)));
  // This string has a 0 byte between o and x. Read as a C string it would end after the o, so the
  // name checked and the name used could differ; it counts as unsafe.
  zel_string with_zero;
  with_zero.chars[0] = 'o';
  with_zero.chars[1] = 0;
  with_zero.chars[2] = 'x';
  EXPECT_FALSE(zelf::is_safe_name(with_zero));
}

// ---------------------------------------------------------------------------------------------
// Archive round trips and the byte layout

TEST(Archive, RoundTripAndLayoutSeenByAnIndependentReader) {
  temp_dir d;
  const std::string archive = d / "a.zel";
  const std::string text = "component_create a b c\nparam_set x 1\n";
  const std::string binary = random_bytes(20000, 1);
  // A system program serves as real machine code, the kind of data for which the encoder chooses
  // the x86 converter.
  const std::string code = zt::read_file("/bin/ls");
  zt::write_file(d / "disk.bin", code);
  {
    zelf fs;
    fs.archive_create(archive.c_str());
    EXPECT_TRUE(fs.is_archive());
    EXPECT_FALSE(fs.is_archive_populated());
    // A write handle gathers text in memory; the entry is added to the archive when the handle is
    // closed. Open mode 2 marks it.
    zelf_handle* w = fs.f_open("_states/_default", "w");
    ASSERT_NE(nullptr, w);
    EXPECT_EQ(2, w->open_mode);
    EXPECT_EQ(0, fs.f_puts(text.c_str(), w));
    // At this point the size is that of the text alone; the closing 0 byte is added to the entry
    // later.
    EXPECT_EQ(static_cast<int64_t>(text.size()), fs.f_get_size(w));
    fs.f_close(w);
    // Data given in memory is used as it is, and the source path in the last argument plays no
    // part.
    EXPECT_EQ(0, fs.archive_add_file(zel_string("b"), const_cast<char*>(binary.data()),
                                     static_cast<uint32_t>(binary.size()), zel_string("ignored")));
    EXPECT_EQ(0, fs.archive_add_file(zel_string("empty"), const_cast<char*>(""), 0, zel_string()));
    // With a null data pointer the bytes are read from the path in the last argument, and the size
    // argument of 0 is not used.
    EXPECT_EQ(0, fs.archive_add_file(zel_string("code"), nullptr, 0, zel_string((d / "disk.bin").c_str())));
    EXPECT_EQ(0, fs.archive_add_file(zel_string(""), const_cast<char*>("x"), 1, zel_string()));
    EXPECT_EQ(5u, fs.get_archive_files()->size());
    fs.archive_close();
    EXPECT_FALSE(fs.is_archive());
    EXPECT_EQ(0, fs.mode);
  }

  bool ok = false;
  // Starts at a value that the check for 0 below would reject, so the parser has to set it.
  long trailing = -1;
  const std::string dump = d / "dump";
  mkdir(dump.c_str(), 0700);
  std::vector<zt::ref_entry> ref = zt::ref_parse(archive, &ok, &trailing, dump);
  ASSERT_TRUE(ok) << zt::archive_ref("parse " + archive);
  ASSERT_EQ(5u, ref.size());
  EXPECT_EQ(0, trailing);
  const std::string names[] = {"_states/_default", "b", "empty", "code", ""};
  // The first entry came through a write handle and so ends with a 0 byte; those added by
  // archive_add_file hold exactly the bytes they were given.
  const std::string datas[] = {text + std::string(1, '\0'), binary, "", code, "x"};
  // The first record follows the four-byte tag. Each record takes four bytes for L and then L
  // bytes, so the running offset must meet every record's start and end at the file's size, with
  // no gap between.
  long offset = 4;
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(names[i], ref[i].name);
    EXPECT_EQ(offset, ref[i].offset);
    EXPECT_EQ(ref[i].N + 1 + ref[i].P, ref[i].L);
    EXPECT_EQ(static_cast<long>(names[i].size()), ref[i].N);
    // A payload starts with 14 bytes of its own: the converter flag, the five LZMA property bytes
    // and the eight-byte size. Even the empty entry has them.
    EXPECT_GE(ref[i].P, 14);
    EXPECT_EQ(0x5D, ref[i].props);
    EXPECT_EQ(2097152, ref[i].dict);
    EXPECT_EQ(datas[i].size(), ref[i].size);
    EXPECT_TRUE(zt::read_file(dump + "/" + std::to_string(i) + ".bin") == datas[i]) << names[i];
    offset += 4 + ref[i].L;
  }
  EXPECT_EQ(zt::file_size(archive), offset);
  EXPECT_EQ(1, ref[3].flag) << "machine code takes the x86 converter";
  EXPECT_EQ(0, ref[0].flag);

  for (bool with_data : {true, false}) {
    zelf fs;
    EXPECT_EQ(1, fs.archive_load(archive.c_str(), with_data));
    ASSERT_TRUE(fs.is_archive());
    zel_avector<zelf_archive_info>& files = *fs.get_archive_files();
    ASSERT_EQ(5u, files.size());
    for (size_t i = 0; i < 5; ++i) {
      // position counts from 1, not 0. The first record starts at offset 4 and its name has 16
      // letters: 4 + 4 + 16 + 1 = 25 is the payload's offset, and position is 26. Code that seeks
      // to it must take the 1 off.
      EXPECT_EQ(ref[i].offset + 4 + ref[i].N + 1 + 1, files[i].position);
      EXPECT_EQ(static_cast<uint64_t>(ref[i].P), files[i].compressed_size);
      // Without data only the directory is kept in memory, and the payload is read from the file
      // at the open; both ways must give the same bytes.
      EXPECT_EQ(with_data, files[i].compressed_data != nullptr);
      bool opened = false;
      const std::string got = slurp(fs, names[i].c_str(), &opened);
      // Entry 4 has the empty name. It is listed and keeps its bytes, but f_open refuses an empty
      // name in archive mode as well.
      EXPECT_EQ(i != 4, opened) << "the empty name cannot be opened";
      if (i != 4) {
        EXPECT_TRUE(got == datas[i]) << names[i] << " " << got.size();
      }
    }
    zelf_handle* h = fs.f_open("_states/_default", "r");
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(1, h->open_mode);
    EXPECT_EQ("_states/_default", std::string(h->filename.zero_add()));
    // The one byte above the text's length is the closing 0 stored by the write handle.
    EXPECT_EQ(static_cast<int64_t>(text.size() + 1), fs.f_get_size(h));
    fs.f_close(h);
    fs.archive_close();
  }
}

TEST(Archive, ThreeLettersThroughAWriteHandle) {
  temp_dir d;
  const std::string archive = d / "abc.zel";
  zelf fs;
  fs.archive_create(archive.c_str());
  zelf_handle* w = fs.f_open("t", "w");
  fs.f_puts("abc", w);
  // An empty string adds nothing, not even a 0 byte: the entry has one terminator for the whole
  // handle, not one for each call, hence the size of 4.
  fs.f_puts("", w);
  fs.f_close(w);
  zelf_handle* nothing = fs.f_open("n", "wb");
  fs.f_close(nothing);
  fs.archive_close();
  ASSERT_EQ(1, fs.archive_load(archive.c_str(), true));
  zelf_handle* h = fs.f_open("t", "r");
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(4, fs.f_get_size(h));
  char line[16];
  ASSERT_NE(nullptr, fs.f_gets(line, sizeof line, h));
  // There is no newline to stop at, so the read runs to the end and takes the stored 0 byte along.
  // memcmp is used because a string comparison would stop before that byte.
  EXPECT_EQ(0, memcmp(line, "abc\0", 4));
  EXPECT_EQ(nullptr, fs.f_gets(line, sizeof line, h));
  fs.f_close(h);
  EXPECT_EQ(std::string(1, '\0'), slurp(fs, "n")) << "nothing written gives one 0 byte";
  fs.archive_close();
}

TEST(Archive, FirstRecordsLayoutForOneByteNames) {
  temp_dir d;
  const std::string archive = d / "two.zel";
  zelf fs;
  fs.archive_create(archive.c_str());
  ASSERT_EQ(0, fs.archive_add_file(zel_string("a"), const_cast<char*>("alpha"), 5, zel_string()));
  ASSERT_EQ(0, fs.archive_add_file(zel_string("b"), const_cast<char*>("beta"), 4, zel_string()));
  fs.archive_close();
  ASSERT_EQ(1, fs.archive_load(archive.c_str(), false));
  zel_avector<zelf_archive_info>& files = *fs.get_archive_files();
  ASSERT_EQ(2u, files.size());
  // The tag takes 4 bytes, L another 4, the name 1 and its 0 byte 1, so the payload is at offset
  // 10 and position, counted from 1, is 11.
  EXPECT_EQ(11, files[0].position);
  EXPECT_EQ("a", std::string(files[0].filename));
  EXPECT_EQ("b", std::string(files[1].filename));
  const std::string bytes = zt::read_file(archive);
  EXPECT_EQ("ZELz", bytes.substr(0, 4));
  uint32_t L = 0;
  memcpy(&L, bytes.data() + 4, 4);
  // With a one-letter name, L is that letter, its 0 byte and the payload.
  EXPECT_EQ(2 + files[0].compressed_size, L);
  EXPECT_EQ(0, bytes[9]);
  // From one payload to the next lie the first payload itself, 4 bytes of L, and 2 bytes for the
  // next name and its 0. Both positions count from 1, so that offset cancels out.
  EXPECT_EQ(static_cast<uint64_t>(files[1].position), files[0].position + files[0].compressed_size + 4 + 2);
  EXPECT_EQ("alpha", slurp(fs, "a"));
  fs.archive_close();
}

TEST(Archive, DuplicatesMissingFilesAndNames) {
  temp_dir d;
  const std::string archive = d / "dup.zel";
  zelf fs;
  fs.archive_create(archive.c_str());
  EXPECT_EQ(0, fs.archive_add_file(zel_string("Name"), const_cast<char*>("1"), 1, zel_string()));
  const long size = zt::file_size(archive);
  // A name already present gives 1, and the unchanged file size shows that nothing was written.
  // The comparison heeds case, so "name" is accepted beside "Name", and the empty name may also
  // appear once.
  EXPECT_EQ(1, fs.archive_add_file(zel_string("Name"), const_cast<char*>("2"), 1, zel_string()));
  EXPECT_EQ(size, zt::file_size(archive));
  EXPECT_EQ(0, fs.archive_add_file(zel_string("name"), const_cast<char*>("3"), 1, zel_string()));
  EXPECT_EQ(0, fs.archive_add_file(zel_string(""), const_cast<char*>("4"), 1, zel_string()));
  EXPECT_EQ(1, fs.archive_add_file(zel_string(""), const_cast<char*>("5"), 1, zel_string()));

  const long before = zt::file_size(archive);
  testing::internal::CaptureStdout();
  // The result separates two failures: 1 when the source cannot be opened and 2 when reading it
  // fails.
  EXPECT_EQ(1, fs.archive_add_file(zel_string("missing"), nullptr, 0, zel_string((d / "nope").c_str())));
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("fp is not valid"));
  mkdir((d / "folder").c_str(), 0700);
  testing::internal::CaptureStdout();
  // A folder can be opened for reading but gives no bytes, which leads to the read failure.
  EXPECT_EQ(2, fs.archive_add_file(zel_string("folder"), nullptr, 0, zel_string((d / "folder").c_str())));
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("Error reading file!"));
  testing::internal::CaptureStdout();
  // Names that leave the folder are kept out of the archive on both routes: archive_add_file
  // returns 1, and f_open gives no write handle at all.
  EXPECT_EQ(1, fs.archive_add_file(zel_string("../up"), const_cast<char*>("u"), 1, zel_string()));
  EXPECT_EQ(1, fs.archive_add_file(zel_string("/abs"), const_cast<char*>("u"), 1, zel_string()));
  EXPECT_EQ(nullptr, fs.f_open("../up", "w"));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(before, zt::file_size(archive));

  fs.archive_close();
  bool ok = false;
  std::vector<zt::ref_entry> ref = zt::ref_parse(archive, &ok);
  EXPECT_TRUE(ok);
  // Three entries remain: "Name", "name" and the empty name. The refused calls left no trace that
  // an independent parser can see.
  EXPECT_EQ(3u, ref.size());
}

TEST(Archive, EntryNameAsSourceFile) {
  temp_dir d;
  const std::string archive = d / "src.zel";
  zt::write_file(d / "res.txt", "from disk");
  zelf fs;
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  // The source is given by a relative name, so it is looked for in the current folder, which must
  // be the temporary one while entries are added.
  ASSERT_EQ(0, chdir(d.path().c_str()));
  // The base path is not put in front of the source file.
  fs.set_base_path(zel_string("/nonexistent/"));
  fs.archive_create(archive.c_str());
  // With neither data nor a source path, the entry's own name is taken as the path to read.
  EXPECT_EQ(0, fs.archive_add_file(zel_string("res.txt"), nullptr, 0, zel_string()));
  zt::write_file(d / "empty.txt", "");
  EXPECT_EQ(0, fs.archive_add_file(zel_string("empty.txt"), nullptr, 0, zel_string()));
  fs.archive_close();
  ASSERT_EQ(0, chdir(cwd));
  ASSERT_EQ(1, fs.archive_load(archive.c_str(), true));
  EXPECT_EQ("from disk", slurp(fs, "res.txt"));
  bool ok = false;
  EXPECT_EQ("", slurp(fs, "empty.txt", &ok));
  EXPECT_TRUE(ok);
  fs.archive_close();
}

TEST(Archive, WriteHandleWithAPresentNameIsReported) {
  temp_dir d;
  const std::string archive = d / "w.zel";
  zelf fs;
  fs.archive_create(archive.c_str());
  zelf_handle* a = fs.f_open("same", "w");
  // Opening does not reserve the name, so two write handles for "same" can exist together. The
  // clash shows at the close: the first one closed gets the entry, and the text of the other is
  // dropped with a message.
  zelf_handle* b = fs.f_open("same", "w");
  fs.f_puts("first", a);
  fs.f_puts("second", b);
  fs.f_close(a);
  const long size = zt::file_size(archive);
  testing::internal::CaptureStdout();
  fs.f_close(b);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("already holds an entry named \"same\"")) << out;
  EXPECT_EQ(size, zt::file_size(archive));
  fs.archive_close();
}

TEST(Archive, ModeStringsAndEntryLookup) {
  temp_dir d;
  const std::string archive = d / "m.zel";
  // The independent tool writes the name dup twice, which archive_add_file would refuse, so the
  // lookup order can be tested.
  zt::archive_ref("write " + zt::quote(archive) + " dup=@first dup=@second a/b=@slash");
  zelf fs;
  ASSERT_EQ(1, fs.archive_load(archive.c_str(), true));
  EXPECT_EQ(3u, fs.get_archive_files()->size());
  EXPECT_EQ("first", slurp(fs, "dup")) << "the first record of a name wins";
  // In archive mode "rw" and "r+" give the same read handle as "r": open mode 1.
  for (const char* m : {"r", "rb", "rw", "r+"}) {
    zelf_handle* h = fs.f_open("a/b", m);
    ASSERT_NE(nullptr, h) << m;
    EXPECT_EQ(1, h->open_mode);
    fs.f_close(h);
  }
  // Append, empty and unknown modes give null, although the entry exists.
  for (const char* m : {"a", "", "x"}) EXPECT_EQ(nullptr, fs.f_open("a/b", m)) << m;
  EXPECT_EQ(nullptr, fs.f_open("a/b", nullptr));
  EXPECT_EQ(nullptr, fs.f_open("a\\b", "r")) << "no backslash conversion in archive mode";
  EXPECT_EQ(nullptr, fs.f_open("A/B", "r"));
  fs.set_base_path(zel_string("/somewhere/"));
  EXPECT_EQ("slash", slurp(fs, "a/b")) << "the base path plays no part";
  zelf_handle* w = fs.f_open("new", "wb");
  // The handle is given although the archive was only loaded. That it cannot be written comes out
  // at the close, so a caller sees no error from f_open.
  ASSERT_NE(nullptr, w);
  EXPECT_EQ(2, w->open_mode);
  testing::internal::CaptureStdout();
  fs.f_close(w);  // the archive is open for reading only
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("reading only"));
  EXPECT_EQ(3u, fs.get_archive_files()->size());
  fs.archive_close();
}

TEST(Archive, LineReadsAndPartialReads) {
  temp_dir d;
  const std::string archive = d / "lines.zel";
  zelf fs;
  fs.archive_create(archive.c_str());
  fs.archive_add_file(zel_string("ab"), const_cast<char*>("a\nb"), 3, zel_string());
  fs.archive_add_file(zel_string("seven"), const_cast<char*>("abcdefg\n"), 8, zel_string());
  fs.archive_add_file(zel_string("zero"), const_cast<char*>(""), 0, zel_string());
  fs.archive_close();
  ASSERT_EQ(1, fs.archive_load(archive.c_str(), true));

  char buf[64];
  zelf_handle* h = fs.f_open("ab", "r");
  ASSERT_NE(nullptr, fs.f_gets(buf, sizeof buf, h));
  EXPECT_STREQ("a\n", buf);
  ASSERT_NE(nullptr, fs.f_gets(buf, sizeof buf, h));
  EXPECT_STREQ("b", buf);
  // At the end the result is null and the buffer is made an empty string, so an old line does not
  // stay in it.
  EXPECT_EQ(nullptr, fs.f_gets(buf, sizeof buf, h));
  EXPECT_STREQ("", buf);
  fs.f_close(h);

  h = fs.f_open("seven", "r");
  const char* pieces[] = {"abc", "def", "g\n"};
  for (const char* p : pieces) {
    // A buffer of 4 holds three characters and the closing 0, so the eight bytes come as "abc",
    // "def" and "g" with the newline. No byte is lost between calls.
    ASSERT_NE(nullptr, fs.f_gets(buf, 4, h));
    EXPECT_STREQ(p, buf);
  }
  EXPECT_EQ(nullptr, fs.f_gets(buf, 4, h));
  // With a size of 0 there is no room even for the closing 0, and the call returns null.
  EXPECT_EQ(nullptr, fs.f_gets(buf, 0, h));
  fs.f_close(h);

  h = fs.f_open("seven", "r");
  EXPECT_EQ(5u, fs.f_read(buf, 5, h));
  // Asking for more than is left gives what is left: 5 and 3 make up the entry's 8 bytes, after
  // which the position equals the size.
  EXPECT_EQ(3u, fs.f_read(buf, 100, h));
  EXPECT_EQ(h->size, h->position);
  EXPECT_EQ(0u, fs.f_read(buf, 100, h));
  fs.f_close(h);

  h = fs.f_open("zero", "r");
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(0u, h->size);
  // An empty entry gives a valid handle with null data, so a caller must test the handle and not
  // its data to see whether the open succeeded.
  EXPECT_EQ(nullptr, h->data);
  EXPECT_EQ(0u, fs.f_read(buf, 10, h));
  // The buffer is marked first; otherwise an empty string left from before would pass the check
  // below.
  buf[0] = 'x';
  EXPECT_EQ(nullptr, fs.f_gets(buf, sizeof buf, h));
  EXPECT_STREQ("", buf);
  char* all = fs.f_gets_entire(h);
  // Even for an empty entry the caller gets allocated memory with a closing 0, and has to free it.
  ASSERT_NE(nullptr, all);
  EXPECT_STREQ("", all);
  free(all);
  fs.f_close(h);

  h = fs.f_open("seven", "r");
  all = fs.f_gets_entire(h);
  EXPECT_STREQ("abcdefg\n", all);
  free(all);
  fs.f_close(h);
  // Closing a null handle does nothing and writing to one returns 0, so callers may pass on a
  // failed open.
  fs.f_close(nullptr);
  EXPECT_EQ(0, fs.f_puts("x", nullptr));
  fs.archive_close();
}

TEST(Archive, StatesOfTheObject) {
  temp_dir d;
  zelf fs;
  fs.archive_close();  // plain mode: nothing happens
  EXPECT_EQ(0, fs.mode);

  // An archive that cannot be created: archive mode without a file.
  fs.archive_create((d / "no/such/dir/x.zel").c_str());
  // mode tells which way the object works, while is_archive also needs an open file. After a
  // failed create they disagree, and the object stays in archive mode until archive_close.
  EXPECT_EQ(1, fs.mode);
  EXPECT_FALSE(fs.is_archive());
  EXPECT_EQ(1, fs.archive_add_file(zel_string("a"), const_cast<char*>("a"), 1, zel_string()));
  testing::internal::CaptureStdout();
  EXPECT_EQ(nullptr, fs.f_open("a", "w"));
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("archive handle not valid"));
  fs.archive_close();
  EXPECT_EQ(0, fs.mode);

  // A second load replaces the first archive.
  zt::archive_ref("write " + zt::quote(d / "one.zel") + " one=@1");
  zt::archive_ref("write " + zt::quote(d / "two.zel") + " two=@2 three=@3");
  EXPECT_EQ(1, fs.archive_load((d / "one.zel").c_str(), true));
  EXPECT_EQ(1, fs.archive_load((d / "two.zel").c_str(), false));
  EXPECT_EQ(2u, fs.get_archive_files()->size());
  // Loading clears the entries of the first archive, so its name is no longer found.
  EXPECT_FALSE(fs.is_file("one"));
  EXPECT_EQ("3", slurp(fs, "three"));

  // archive_create on an open archive closes it first.
  fs.archive_create((d / "new.zel").c_str());
  EXPECT_EQ(0u, fs.get_archive_files()->size());
  // "two" was an entry of the archive loaded before. That it is accepted now shows that the check
  // for present names looks only at the new archive.
  EXPECT_EQ(0, fs.archive_add_file(zel_string("two"), const_cast<char*>("x"), 1, zel_string()));
  // Destroying the object closes what is still open (checked for leaks under ASan).
}

// ---------------------------------------------------------------------------------------------
// Archives written by an independent tool

class Independent : public ::testing::TestWithParam<int> {};

TEST_P(Independent, PythonWrittenArchivesLoad) {
  const int flag = GetParam();
  temp_dir d;
  const std::string code = zt::read_file("/bin/ls");
  const std::string text = "state_load_done\nline two\n";
  zt::write_file(d / "code.bin", code);
  zt::write_file(d / "text.txt", text);
  zt::write_file(d / "empty", "");
  const std::string archive = d / "py.zel";
  int status = 0;
  // The tool is told which converter flag to write, so both decoding paths run on the same data,
  // whatever zelf's own encoder would have chosen.
  zt::archive_ref("write " + zt::quote(archive) + " --flag " + std::to_string(flag) + " code=" +
                      zt::quote(d / "code.bin") + " _states/_default=" + zt::quote(d / "text.txt") +
                      " empty=" + zt::quote(d / "empty"),
                  &status);
  ASSERT_EQ(0, status);
  const std::string bytes = zt::read_file(archive);
  // The first payload begins after the tag (4), L (4) and "code" with its 0 byte (5), at offset
  // 13; its first byte is the flag.
  ASSERT_EQ(flag, bytes[4 + 4 + 5]) << "filter flag of the first payload";
  for (bool with_data : {true, false}) {
    zelf fs;
    ASSERT_EQ(1, fs.archive_load(archive.c_str(), with_data));
    EXPECT_TRUE(slurp(fs, "code") == code);
    EXPECT_EQ(text, slurp(fs, "_states/_default"));
    bool ok = false;
    // The result alone would also fit a failed open, so ok is checked after it.
    EXPECT_EQ("", slurp(fs, "empty", &ok));
    EXPECT_TRUE(ok);
    EXPECT_TRUE(fs.is_file("code"));
  }
  zelf fs;
  fs.archive_load_all_mt(archive.c_str());
  EXPECT_TRUE(slurp(fs, "code") == code);
}

INSTANTIATE_TEST_SUITE_P(Flags, Independent, ::testing::Values(0, 1));

TEST(Independent, UnknownSizeFieldIsRefusedNotServedEmpty) {
  temp_dir d;
  const std::string archive = d / "unknown.zel";
  zt::archive_ref("write " + zt::quote(archive) + " --unknown-size s=@content");
  zelf fs;
  // Loading lists the entry without decoding it, so it succeeds; the header is first read when the
  // entry is opened, and the error comes from there.
  ASSERT_EQ(1, fs.archive_load(archive.c_str(), true));
  testing::internal::CaptureStdout();
  EXPECT_EQ(nullptr, fs.f_open("s", "r"));
  EXPECT_NE(std::string::npos,
            testing::internal::GetCapturedStdout().find("LZMA Data Error Getting Uncompressed size"));
}

// ---------------------------------------------------------------------------------------------
// Damaged archives: never an exit, never a partial state

struct malformed {
  const char* what;
  std::string bytes;
  int result;       // of archive_load
  int mode;         // afterwards
  size_t entries;   // afterwards
  // Null where no message is expected; the printed text is then not checked.
  const char* message;
};

std::vector<malformed> malformed_table() {
  const std::string good = payload_of("the entry's text");
  std::string corrupt = good;
  // Offsets 0 to 13 are the payload's header, so 14 is the first byte of the stream itself. An
  // LZMA stream starts with a 0 byte, and 0xFF there makes the decoder refuse it while the size in
  // the header stays readable.
  corrupt[14] = static_cast<char>(0xFF);
  std::string huge_L;
  // The largest L that fits into 32 bits. Followed by a name without a 0 byte it tests the search
  // for the name's end; with a complete name "a" it gives a payload size of 0xFFFFFFFF - 2, far
  // beyond the file.
  le32(huge_L, 0xFFFFFFFFu);
  std::string small_L;
  // The name "abcd" with its 0 byte needs 5, so an L of 3 would make the payload size negative, or
  // huge in unsigned arithmetic.
  le32(small_L, 3);
  std::string zero_L;
  // Even an empty name needs its 0 byte, so the smallest possible L is 1.
  le32(zero_L, 0);
  const std::string ok = "ZELz" + record("ok", good);
  // Result 2 is a refused archive, which leaves mode 0 and no entries, even those read before the
  // damage. Files under four bytes give 1 but also leave mode 0. One to three stray bytes at the
  // end are too few for another L and are ignored. Damage inside a payload passes the load and
  // shows at the open. Strings holding a 0 byte are given with their length, as a plain literal
  // would stop there.
  return {
      {"empty file", "", 1, 0, 0, nullptr},
      {"1 byte", "Z", 1, 0, 0, nullptr},
      {"2 bytes", "ZE", 1, 0, 0, nullptr},
      {"3 bytes", "ZEL", 1, 0, 0, nullptr},
      {"tag only", "ZELz", 1, 1, 0, nullptr},
      {"tag in upper case", "ZELZ" + record("a", good), 2, 0, 0, "ZELz tag is wrong"},
      {"tag in lower case", "zelz", 2, 0, 0, "ZELz tag is wrong"},
      {"other tag", "PK\3\4rest", 2, 0, 0, "ZELz tag is wrong"},
      {"name cut at the end", "ZELz" + huge_L + "abc", 2, 0, 0, "ends inside an entry name"},
      {"name cut after a good record", ok + huge_L + "abc", 2, 0, 0, "ends inside an entry name"},
      {"L smaller than N + 1", "ZELz" + small_L + std::string("abcd\0", 5) + good, 2, 0, 0,
       "smaller than its name"},
      {"L of 0", "ZELz" + zero_L + std::string("\0", 1) + good, 2, 0, 0, "smaller than its name"},
      {"huge P", "ZELz" + huge_L + std::string("a\0", 2) + good, 2, 0, 0, "past the end"},
      {"payload one byte past the end", ok.substr(0, ok.size() - 1), 2, 0, 0, "past the end"},
      {"second payload past the end", ok + record("x", good).substr(0, 10), 2, 0, 0, "past the end"},
      {"1 to 3 bytes after the last record", ok + "ab", 1, 1, 1, nullptr},
      {"payload shorter than its header", "ZELz" + record("short", "abc"), 1, 1, 1, nullptr},
      {"corrupt stream", "ZELz" + record("bad", corrupt), 1, 1, 1, nullptr},
  };
}

TEST(Malformed, LoadFailsSafely) {
  temp_dir d;
  const std::string path = d / "m.zel";
  for (const malformed& m : malformed_table()) {
    for (bool with_data : {true, false}) {
      zt::write_file(path, m.bytes);
      // A new object for each case keeps one failure from affecting the next, and its destructor
      // closes the file before the path is written again.
      zelf fs;
      testing::internal::CaptureStdout();
      const int r = fs.archive_load(path.c_str(), with_data);
      const std::string out = testing::internal::GetCapturedStdout();
      EXPECT_EQ(m.result, r) << m.what;
      EXPECT_EQ(m.mode, fs.mode) << m.what;
      // For these files mode and is_archive must agree; a mode of 1 without an open file would be
      // a half-finished load.
      EXPECT_EQ(m.mode == 1, fs.is_archive()) << m.what;
      EXPECT_EQ(m.entries, fs.get_archive_files()->size()) << m.what;
      if (m.message) {
        EXPECT_NE(std::string::npos, out.find(m.message)) << m.what << ": " << out;
      }
      if (m.result == 2) {
        EXPECT_EQ(nullptr, fs.archive_handle) << m.what;
      }
      // Whatever was listed opens or fails cleanly.
      for (uint64_t i = 0; i < fs.get_archive_files()->size(); ++i) {
        // The name is taken from the list and not from the table, so whatever the loader accepted
        // is tried.
        zel_string name = (*fs.get_archive_files())[i].filename;
        testing::internal::CaptureStdout();
        zelf_handle* h = fs.f_open(name.zero_add(), "r");
        const std::string why = testing::internal::GetCapturedStdout();
        // what is a char pointer, so it is made a std::string to compare the text and not the
        // addresses.
        if (std::string(m.what) == "corrupt stream" || std::string(m.what) == "payload shorter than its header") {
          EXPECT_EQ(nullptr, h) << m.what << " is never served as an empty file";
          EXPECT_NE(std::string::npos, why.find("LZMA Data Error")) << m.what;
        }
        fs.f_close(h);
      }
    }
  }
}

TEST(Malformed, DecodeFailuresAfterParallelLoadingStillFail) {
  temp_dir d;
  const std::string path = d / "bad.zel";
  std::string corrupt = payload_of("some text for the stream");
  corrupt[14] = static_cast<char>(0xFF);
  zt::write_file(path, "ZELz" + record("bad", corrupt) + record("good", payload_of("fine")));
  zelf fs;
  testing::internal::CaptureStdout();
  fs.archive_load_all_mt(path.c_str());
  // The parallel load has already failed on this entry once. It must not be remembered as empty:
  // the open tries again and fails, and the good entry after it still opens.
  zelf_handle* bad = fs.f_open("bad", "r");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(nullptr, bad);
  EXPECT_EQ("fine", slurp(fs, "good"));
}

// ---------------------------------------------------------------------------------------------
// Handles outliving a mode change

TEST(ModeChange, HandlesKeepWorkingAcrossArchiveOperations) {
  temp_dir d;
  const std::string archive = d / "mc.zel";
  zt::write_file(d / "plain.txt", "plain text");
  const std::string big = random_bytes(100000, 3);
  zelf fs;
  fs.archive_create(archive.c_str());
  fs.archive_add_file(zel_string("big"), const_cast<char*>(big.data()), static_cast<uint32_t>(big.size()), zel_string());
  fs.archive_add_file(zel_string("t"), const_cast<char*>("text"), 4, zel_string());
  fs.archive_close();

  // A plain handle opened before the archive is loaded still reads its file.
  zelf_handle* plain = fs.f_open((d / "plain.txt").c_str(), "r");
  ASSERT_NE(nullptr, plain);
  // The handle carries its own open mode, and f_read and f_get_size go by that and not by the
  // object's present mode. So the plain handle still reads its file although the object is now an
  // archive.
  ASSERT_EQ(1, fs.archive_load(archive.c_str(), true));
  EXPECT_EQ(10, fs.f_get_size(plain));
  EXPECT_EQ("plain text", read_all(fs, plain));

  // An archive read handle outlives the close.
  zelf_handle* own = fs.f_open("t", "r");
  fs.archive_close();
  // The entry was not decoded by the parallel loader, so this handle owns its bytes and needs
  // neither the archive file nor the list of entries.
  EXPECT_EQ("text", read_all(fs, own));
  fs.f_close(own);
  fs.f_close(plain);

  // Borrowed bytes are copied out when the archive closes.
  fs.archive_load_all_mt(archive.c_str());
  zelf_handle* b1 = fs.f_open("big", "r");
  zelf_handle* b2 = fs.f_open("big", "r");
  ASSERT_TRUE(b1 && b2);
  EXPECT_TRUE(b1->data_borrowed);
  // Both handles point into the entry's buffer, which archive_close releases. Every open borrowing
  // handle must therefore get its own bytes before that happens.
  EXPECT_EQ(b1->data, b2->data);
  char first[10];
  // Ten bytes are read before the close, so the copy has to keep the position too: these ten plus
  // the rest must give the whole entry.
  EXPECT_EQ(10u, fs.f_read(first, 10, b1));
  fs.archive_close();
  EXPECT_FALSE(b1->data_borrowed);
  EXPECT_TRUE(std::string(first, 10) + read_all(fs, b1) == big);
  EXPECT_TRUE(read_all(fs, b2) == big);
  fs.f_close(b1);
  fs.f_close(b2);

  // A write handle whose archive closed is reported and dropped, also when a new archive came.
  fs.archive_create((d / "w1.zel").c_str());
  zelf_handle* w = fs.f_open("late", "w");
  fs.f_puts("lost", w);
  fs.archive_close();
  // A new archive is open when the old handle is closed. The handle belongs to the archive it was
  // opened on, so "late" must not end up in w2 merely because something is open.
  fs.archive_create((d / "w2.zel").c_str());
  testing::internal::CaptureStdout();
  fs.f_close(w);
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("was closed before"));
  fs.archive_close();
  // Four bytes are the tag alone, so neither archive received the entry.
  EXPECT_EQ(4, zt::file_size(d / "w1.zel"));
  EXPECT_EQ(4, zt::file_size(d / "w2.zel"));

  // A plain write handle opened in archive mode... cannot exist; one opened before works after.
  zelf_handle* pw = fs.f_open((d / "pw.txt").c_str(), "w");
  fs.archive_create((d / "w3.zel").c_str());
  // The write goes to the plain file although the object is in archive mode by now; -1 would be an
  // error.
  EXPECT_GT(fs.f_puts("plain write", pw), -1);
  fs.f_close(pw);
  fs.archive_close();
  EXPECT_EQ("plain write", zt::read_file(d / "pw.txt"));
}

// ---------------------------------------------------------------------------------------------
// A failed write leaves no partial record

TEST(WriteFailure, FileIsCutBackToTheLastWholeRecord) {
  temp_dir d;
  const std::string archive = d / "full.zel";
  zelf fs;
  fs.archive_create(archive.c_str());
  ASSERT_EQ(0, fs.archive_add_file(zel_string("small"), const_cast<char*>("small"), 5, zel_string()));
  const long before = zt::file_size(archive);

  // Let the file grow by only a few kilobytes: the next record's write fails part way.
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  // The default action for this signal ends the process when a write passes the limit. Ignored,
  // the write fails with an error instead, and that error is what the test needs.
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = old;
  // Only the soft limit is lowered, so the process may raise it again without special rights.
  limit.rlim_cur = static_cast<rlim_t>(before + 4000);
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limit));
  // 200000 bytes of noise cannot shrink to 4000, so the record is sure to meet the limit after
  // part of it has been written.
  const std::string noise = random_bytes(200000, 9);
  testing::internal::CaptureStdout();
  const int r = fs.archive_add_file(zel_string("noise"), const_cast<char*>(noise.data()),
                                    static_cast<uint32_t>(noise.size()), zel_string());
  const std::string out = testing::internal::GetCapturedStdout();
  // The limit holds for the whole process, so it is lifted before the results are checked and
  // before the next entry is written.
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &old));
  EXPECT_EQ(2, r);
  EXPECT_NE(std::string::npos, out.find("Error writing the archive")) << out;
  // The list and the file must stay in step: the partial record is cut off and no entry is listed
  // for it. Otherwise the next record would follow broken bytes and the archive could not be read
  // past them.
  EXPECT_EQ(before, zt::file_size(archive));
  EXPECT_EQ(1u, fs.get_archive_files()->size());

  // The archive goes on as if the failed entry had never been tried.
  ASSERT_EQ(0, fs.archive_add_file(zel_string("after"), const_cast<char*>("after"), 5, zel_string()));
  fs.archive_close();
  bool ok = false;
  // The independent parser finds "after" directly behind "small", which shows that writing went on
  // from the place the file was cut back to.
  std::vector<zt::ref_entry> ref = zt::ref_parse(archive, &ok);
  EXPECT_TRUE(ok);
  ASSERT_EQ(2u, ref.size());
  EXPECT_EQ("after", ref[1].name);
}

}  // namespace
