// Recursive file listing.
#ifndef ZEL_FOUNDATION_ZEL_FILES_H
#define ZEL_FOUNDATION_ZEL_FILES_H

#include <list>
#include <vector>

#include "foundation/zel_string.h"

// Appends the paths of the files below directory to *list (directory + "/" + name per level) and
// sorts the whole list in byte order. include: a text the file name must contain ("" = all);
// exclude: blank-separated words, a file or folder whose name contains any of them is skipped;
// marker: a subfolder holding a file of this name is skipped with everything below it.
// Each folder's entries are taken in byte order. A link is followed only where it resolves
// inside the folder being listed, the per-user data folder or the system data folder (the data
// tree links its examples there); every real folder is walked once and every real file listed
// once (by device and inode), under its own name where it has one outside links, so no cycle or
// diamond of links repeats anything. A link not followed is passed over with a log line. The
// walk goes at most listing_depth levels down and reads at most listing_entries entries
// (zel_limits.h). Entries whose status cannot be read (dangling links) are skipped.
void get_files_recursive(zel_string directory, std::list<zel_string>* list, zel_string include,
                         zel_string exclude, zel_string marker);

// The same walk of one directory, without the final sort.
void get_files_recursive_(zel_string directory, std::list<zel_string>* list, zel_string include,
                          zel_string exclude, zel_string marker);

// The folders besides the listed one that a link may lead into: the per-user data folder and the
// system data folder.
std::vector<zel_string> zel_listing_link_roots();

// The unsorted walk with other such folders (tests build a data tree of their own).
void get_files_recursive_within(zel_string directory, std::list<zel_string>* list, zel_string include,
                                zel_string exclude, zel_string marker, const std::vector<zel_string>& link_roots);

#endif
