// Splitting, joining, replacing, padding and suffix tests over zel_string.
//
// Splitting runs one forward scan for all container forms. A delimiter is found only where no
// partial match is open at its first character ("aab" is not split on "ab"); a text equal to
// the delimiter stays whole; a delimiter at the very end gives no empty part. The forms differ
// on purpose in four points:
//
//   form            emptied first   backslash escapes   at the maximum            empty text
//   std::list       no (appends)    no                  rest is ignored           nothing added
//   std::vector     yes             yes                 rest joins the last part  one empty part
//   zel_avector     yes (reset)     yes                 rest is ignored           one empty part
//
// A maximum of 0 or less means no maximum. The result is the number of parts made (0 for an
// empty text). The text and the delimiter may get a stored terminator (zel_string::zero_add),
// so no other thread may use them meanwhile, and neither may be an element of the container.
#ifndef ZEL_FOUNDATION_ZEL_TEXT_H
#define ZEL_FOUNDATION_ZEL_TEXT_H

#include <list>
#include <vector>

#include "foundation/zel_avector.h"
#include "foundation/zel_string.h"

int split_string(const zel_string& text, const zel_string& delimiter, std::list<zel_string>& parts, int max_parts = 0);
int explode(const zel_string& text, const zel_string& delimiter, std::list<zel_string>& parts, int max_parts = 0);
int split_string(const zel_string& text, const zel_string& delimiter, std::vector<zel_string>& parts, int max_parts = 0);
int explode(const zel_string& text, const zel_string& delimiter, std::vector<zel_string>& parts, int max_parts = 0);
int explode(const zel_string& text, const zel_string& delimiter, zel_avector<zel_string>& parts, int max_parts = 0);

// The parts with the delimiter between them; no parts give "", one part a copy of it.
zel_string implode(std::vector<zel_string> parts, zel_string delimiter);
zel_string implode(std::list<zel_string> parts, zel_string delimiter);
zel_string implode(zel_avector<zel_string>& parts, const zel_string& delimiter);

// Drops the leading delimited parts that both names share ("a.b.c", "a.b.d" -> "c", "d").
void str_remove_equal_prefix(zel_string* first, zel_string* second, zel_string delimiter);

// The subject with matches of search replaced, scanning from the front with zel_string::find.
// max_replacements 0: no limit, otherwise stop after that many (a negative one allows one).
// max_position -1: anywhere; otherwise a match must start at or before it, and the first match
// that starts later ends the call (below -1 nothing is replaced).
// The search resumes on the last character that a replacement inserted, so "//" -> "/"
// collapses every run of slashes; a match lying wholly inside the inserted text is never
// replaced again, so a replacement that contains the search text ("a" -> "ba") terminates.
zel_string str_replace(zel_string search, zel_string replace, zel_string subject,
                       int max_replacements = 0, int max_position = -1);

// Finds search in first and overwrites the same places in first and second with the first
// character of fill; returns second (unchanged when the sizes differ or fill is empty).
zel_string str_replace_char_pad(zel_string search, zel_string fill, zel_string first, zel_string second,
                                int max_replacements = 0, int max_position = -1);

// Brings text to length characters: pads with repetitions of pad (after the text when
// pad_after is non-zero, before it otherwise) or cuts (keep_start non-zero keeps the first
// characters, 0 the last ones). A multi-character pad is cut like a pattern.
zel_string str_pad(const zel_string& text, const zel_string& pad, unsigned long length, int pad_after,
                   int keep_start);

// 1 when the first length bytes hold both a line feed and a carriage return, anywhere.
int crlf(char* buffer, int length);

// Whether the part after the last unescaped "." equals suffix (given without the dot), in any
// letter case. A name without a dot is compared whole; a null suffix is the empty suffix.
bool verify_filesuffix(const zel_string& name, const char* suffix);

#endif
