/*
 * Pins down how the three growable arrays (zel_avector, zel_array and zel_avector_nd) manage
 * storage. Most tests drive an array through indexing or push_back and then compare its public
 * fields allocated, growth_step and elements with exact numbers, so a change of the growth rule
 * shows up here at once. Others cover what happens to the elements themselves: removal, deep
 * copies, relocation, borrowed blocks and growth that fails. The counted type tracks constructions
 * against destructions through a static counter, which has to be reset before use.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <new>
#include <type_traits>
#include <vector>

#include "foundation/zel_avector.h"
#include "foundation/zel_string.h"

namespace {

// Constructors raise live and the destructor lowers it; assignment leaves it alone because no
// object begins or ends there.
struct counted {
  static int live;
  int value = 7;
  counted() { ++live; }
  counted(const counted& o) : value(o.value) { ++live; }
  counted& operator=(const counted& o) = default;
  ~counted() { --live; }
  bool operator==(const counted& o) const { return value == o.value; }
};
int counted::live = 0;

// Appends by indexing one past the last element, which is what makes the array grow, and notes the
// capacity after each step.
template <class A>
std::vector<uint64_t> capacities_after_appends(A& a, int count)
{
  std::vector<uint64_t> caps;
  for (int i = 0; i < count; ++i) {
    // a[0] yields a reference, and a reference type cannot be value-initialised, so the reference
    // is stripped to get a plain element.
    a[a.size()] = typename std::remove_reference<decltype(a[0])>::type();
    caps.push_back(a.allocated);
  }
  return caps;
}

}  // namespace

// The growth rule is the same for all three families: capacity index + step, step doubles.
TEST(Arrays, CapacitySequenceOfAppends)
{
  // Index 0 with step 1 gives 1, index 1 with step 2 gives 3, index 3 with step 4 gives 7, and
  // index 7 with step 8 gives 15. Four growths leave the step at 16.
  const std::vector<uint64_t> expected{1, 3, 3, 7, 7, 7, 7, 15, 15};
  {
    zel_avector<int> a;
    EXPECT_EQ(capacities_after_appends(a, 9), expected);
    EXPECT_EQ(a.growth_step, 16u);
  }
  {
    zel_array<int> a;
    EXPECT_EQ(capacities_after_appends(a, 9), expected);
    EXPECT_EQ(a.growth_step, 16u);
  }
  {
    zel_avector_nd<int> a;
    EXPECT_EQ(capacities_after_appends(a, 9), expected);
    EXPECT_EQ(a.growth_step, 16u);
    a.clear();
  }
  zel_avector<int> p;
  std::vector<uint64_t> caps;
  for (int i = 0; i < 5; ++i) {
    p.push_back(i);
    caps.push_back(p.allocated);
  }
  EXPECT_EQ(caps, (std::vector<uint64_t>{1, 3, 3, 7, 7}));
  // Five pushes grow three times, at indexes 0, 1 and 3, so the step has doubled from 1 to 8.
  EXPECT_EQ(p.growth_step, 8u);
}

TEST(Arrays, NewArrayHasNoStorageAndIndexingGrows)
{
  zel_avector<int> a;
  EXPECT_EQ(a.size(), 0u);
  EXPECT_EQ(a.allocated, 0u);
  EXPECT_EQ(a.growth_step, 1u);
  EXPECT_EQ(a.elements, nullptr);
  a[0] = 1;
  EXPECT_EQ(a.allocated, 1u);
  EXPECT_EQ(a.size(), 1u);
  EXPECT_EQ(a.growth_step, 2u);

  zel_array<float> b;
  EXPECT_EQ(b.is_volatile, 0u);
  b[100] = 1.0f;
  // One jump is one growth: 100 + 1 slots, and the step doubles once however far the index
  // reaches.
  EXPECT_EQ(b.allocated, 101u);
  EXPECT_EQ(b.size(), 101u);
  EXPECT_EQ(b.growth_step, 2u);
}

TEST(Arrays, ReadingPastTheEndGrowsReadingInsideDoesNot)
{
  zel_avector<int> a;
  for (int i = 0; i < 3; ++i) a.push_back(i);
  ASSERT_EQ(a.allocated, 3u);
  ASSERT_EQ(a.growth_step, 4u);
  (void)a[5];
  // Index 5 plus step 4 gives 9 slots, while the size becomes only index + 1.
  EXPECT_EQ(a.allocated, 9u);
  EXPECT_EQ(a.size(), 6u);
  EXPECT_EQ(a[0], 0);
  EXPECT_EQ(a[2], 2);

  zel_avector<int> b;
  for (int i = 0; i < 3; ++i) b.push_back(i);
  (void)b[1];
  EXPECT_EQ(b.size(), 3u);
  EXPECT_EQ(b.allocated, 3u);
}

TEST(Arrays, ClearRestartsTheGrowthStep)
{
  zel_avector<zel_string> a;
  for (int i = 0; i < 4; ++i) a.push_back("x");
  a.clear();
  EXPECT_EQ(a.elements, nullptr);
  EXPECT_EQ(a.size(), 0u);
  EXPECT_EQ(a.growth_step, 1u);
  a.push_back("y");
  EXPECT_EQ(a.allocated, 1u);
  EXPECT_EQ(a.growth_step, 2u);

  zel_array<int> b;
  b[9] = 1;
  b.clear();
  EXPECT_EQ(b.allocated, 0u);
  b[0] = 1;
  // Had the step stayed at 2 after the first growth, this would be 2 slots.
  EXPECT_EQ(b.allocated, 1u);
}

TEST(Arrays, PlainArrayKeepsOldBytesOverSetUsed)
{
  zel_array<int> a;
  a.push_back(10);
  a.push_back(11);
  a.push_back(12);
  // Called without an argument it sets the size to 0 but leaves the storage and its contents in
  // place.
  a.set_used();
  EXPECT_EQ(a.size(), 0u);
  (void)a[5];
  EXPECT_EQ(a.size(), 6u);
  // Index 5 was past the capacity of 3, so the block grew while the size was 0. The old values
  // survive only if growth carries over the whole old capacity, not just the used part.
  EXPECT_EQ(a.elements[0], 10);
  EXPECT_EQ(a.elements[1], 11);
  EXPECT_EQ(a.elements[2], 12);
}

TEST(Arrays, RemoveValue)
{
  struct row {
    const char* name;
    std::vector<int> input;
    int value;
    std::vector<int> expected;
  };
  const row rows[] = {
      {"absent", {1, 2, 3}, 9, {1, 2, 3}},
      {"twice", {5, 1, 5, 2}, 5, {1, 2}},
      {"all", {4, 4, 4}, 4, {}},
      {"empty", {}, 4, {}},
  };
  for (const row& r : rows) {
    zel_avector<int> a;
    for (int v : r.input) a.push_back(v);
    // Removal has to close the gaps inside the existing block, so neither capacity nor step may
    // change, even when no element is left.
    const uint64_t cap = a.allocated, step = a.growth_step;
    a.remove_value(r.value);
    std::vector<int> got(a.elements, a.elements + a.size());
    EXPECT_EQ(got, r.expected) << r.name;
    EXPECT_EQ(a.allocated, cap) << r.name;
    EXPECT_EQ(a.growth_step, step) << r.name;
  }
}

TEST(Arrays, PushBackOfOwnElementWhileGrowing)
{
  zel_avector<zel_string> a;
  a.push_back("first");
  a.push_back("second");
  a.push_back("third");
  // The array must be exactly full here, so that the next push reallocates while its argument
  // still refers to the old block. Reading the argument after that block is released would be a
  // use after free.
  ASSERT_EQ(a.allocated, a.size());
  a.push_back(a[0]);
  ASSERT_EQ(a.size(), 4u);
  EXPECT_TRUE(a[3] == zel_string("first"));
  EXPECT_TRUE(a[0] == zel_string("first"));

  zel_array<double> b;
  b.push_back(2.5);
  b.push_back(b[0]);
  EXPECT_EQ(b[1], 2.5);
}

TEST(Arrays, BorrowedStorageIsNeverFreedOrGrownOver)
{
  int* block = static_cast<int*>(std::malloc(10 * sizeof(int)));
  for (int i = 0; i < 10; ++i) block[i] = i;
  {
    zel_array<int> a;
    a.push_back(1);  // owned storage, freed by set_volatile
    a.set_volatile();
    EXPECT_EQ(a.elements, nullptr);
    EXPECT_EQ(a.size(), 0u);
    // A second call with nothing owned must leave the array ready to borrow.
    a.set_volatile();
    EXPECT_NE(a.is_volatile, 0u);
    a.borrow(block, 10);
    EXPECT_EQ(a.size(), 10u);
    EXPECT_EQ(a.allocated, 10u);
    a.clear();
    EXPECT_EQ(a.size(), 10u);
    EXPECT_EQ(a.elements, block);
  }
  for (int i = 0; i < 10; ++i) EXPECT_EQ(block[i], i);  // ASan would report a use after free
  // The test keeps ownership of the block throughout, and frees it only after the array that
  // borrowed it is gone.
  std::free(block);
}

TEST(Arrays, AvectorDestroysEverySlot)
{
  counted::live = 0;
  {
    zel_avector<counted> a;
    // Capacity runs 1, 3, 7, 15, 31, so the array ends with more slots than its 20 elements.
    for (int i = 0; i < 20; ++i) a.push_back(counted());
    // Every element has the default value 7, so this matches all 20. The size drops to 0 while the
    // slots stay allocated, and the destructor must still account for them.
    a.remove_value(counted());
    EXPECT_EQ(a.size(), 0u);
  }
  EXPECT_EQ(counted::live, 0);
}

namespace {
struct grid_vertex {
  zel_avector<unsigned long> faces;
};
}  // namespace

TEST(Arrays, RelocatingArrayMovesWhatElementsOwn)
{
  zel_avector_nd<grid_vertex> row;
  row[0].faces.push_back(11);
  row[0].faces.push_back(12);
  // Kept to tell a move from a copy: a deep copy of faces during growth would put the numbers in a
  // different block.
  unsigned long* owned = row[0].faces.elements;
  for (int i = 1; i < 40; ++i) row[i].faces.push_back(static_cast<unsigned long>(i));
  EXPECT_EQ(row[0].faces.elements, owned);  // the same block, moved with its owner
  EXPECT_EQ(row[0].faces.size(), 2u);
  EXPECT_EQ(row[0].faces[1], 12u);
  EXPECT_EQ(row[39].faces[0], 39u);
  row.clear();
  EXPECT_EQ(row.size(), 0u);
  EXPECT_EQ(row.growth_step, 1u);
}

// Growth that cannot be represented or obtained throws and leaves the array as it was.
TEST(Arrays, FailedGrowthThrowsAndKeepsTheArray)
{
  // With step 4, index + step is 2^64 + 2, which wraps to 2. An unchecked sum would look like a
  // small valid capacity.
  const uint64_t huge = std::numeric_limits<uint64_t>::max() - 1;
  zel_avector<int> a;
  a.push_back(1);
  a.push_back(2);
  EXPECT_THROW((void)a[huge], std::bad_alloc);
  EXPECT_EQ(a.size(), 2u);
  EXPECT_EQ(a.allocated, 3u);
  EXPECT_EQ(a.growth_step, 4u);
  EXPECT_EQ(a[1], 2);

  zel_array<double> b;
  b.push_back(3.0);
  double* before = b.elements;
  // The slot count 2^62 + 1 still fits, but times 8 bytes it wraps to 8.
  EXPECT_THROW((void)b[std::numeric_limits<uint64_t>::max() / 4], std::bad_alloc);  // bytes overflow
  EXPECT_THROW((void)b[(uint64_t(1) << 56)], std::bad_alloc);                       // too large
  // The same pointer shows that the old block is given up only after the new one has been
  // obtained.
  EXPECT_EQ(b.elements, before);
  EXPECT_EQ(b.size(), 1u);
  EXPECT_EQ(b.allocated, 1u);
  EXPECT_EQ(b.growth_step, 2u);
  EXPECT_EQ(b[0], 3.0);

  zel_avector_nd<int> c;
  c[0] = 5;
  EXPECT_THROW((void)c[huge], std::bad_alloc);
  EXPECT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0], 5);
  c.clear();
}

TEST(Arrays, CopiesAreDeep)
{
  zel_avector<zel_string> a;
  a.push_back("one");
  a.push_back("two");
  zel_avector<zel_string> b(a);
  // Writing through the copy exposes shared storage, since a would then change too.
  b[0] = "changed";
  EXPECT_TRUE(a[0] == zel_string("one"));
  EXPECT_EQ(b.size(), 2u);
  a = b;
  EXPECT_TRUE(a[0] == zel_string("changed"));

  zel_array<int> c;
  c.push_back(1);
  zel_array<int> d(c);
  d[0] = 2;
  EXPECT_EQ(c[0], 1);
}

// A request for more memory than exists must reach the code as a null result, not abort the
// sanitizer build.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
