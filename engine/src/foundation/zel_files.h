// Recursive file listing.
#ifndef ZEL_FOUNDATION_ZEL_FILES_H
#define ZEL_FOUNDATION_ZEL_FILES_H

#include <list>

#include "foundation/zel_string.h"

// Appends the paths of the files below directory to *list (directory + "/" + name per level) and
// sorts the whole list in byte order. include: a text the file name must contain ("" = all);
// exclude: blank-separated words, a file or folder whose name contains any of them is skipped;
// marker: a subfolder holding a file of this name is skipped with everything below it.
// Links are followed, but never into a folder that is already on the path being walked, so a
// link to an ancestor (or to itself) cannot make the walk loop. Entries whose status cannot be
// read (dangling links) are skipped.
void get_files_recursive(zel_string directory, std::list<zel_string>* list, zel_string include,
                         zel_string exclude, zel_string marker);

// The same walk of one directory, without the final sort.
void get_files_recursive_(zel_string directory, std::list<zel_string>* list, zel_string include,
                          zel_string exclude, zel_string marker);

#endif
