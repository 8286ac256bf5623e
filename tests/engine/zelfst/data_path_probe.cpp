// Links the filesystem library like the plug-in does, so that loading it runs the data tree's
// static initialiser under whatever HOME the caller gives; prints the data path it settled on.
#include <cstdio>

#include "zelfst/zel_data_path.h"

int main() {
  fputs(zel_data_path::instance.data_path.zero_add(), stdout);
  return 0;
}
