// Growable arrays used in place of standard containers throughout the engine.
//
// All three share one rule: element access allocates. a[i] makes slot i exist, growing the
// storage when i lies at or past it (new capacity i + growth_step, then growth_step doubles),
// and raises the used count to i + 1. Writing a[a.size()] therefore appends, and reading past
// the end grows the array.
//
//   zel_avector<T>    constructed elements (array new / array delete)
//   zel_array<T>      plain data (malloc / realloc), can borrow storage owned elsewhere
//   zel_avector_nd<T> relocates elements by their bytes and never frees storage by itself
//
// Growth arithmetic is overflow-checked. When storage cannot be obtained std::bad_alloc is
// thrown and the array keeps its old storage and counters unchanged.
#ifndef ZEL_FOUNDATION_ZEL_AVECTOR_H
#define ZEL_FOUNDATION_ZEL_AVECTOR_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

namespace zel_avector_detail {

// index + growth_step, refusing a sum that does not fit.
inline uint64_t grown_capacity(uint64_t index, uint64_t growth_step)
{
  if (index > std::numeric_limits<uint64_t>::max() - growth_step)
    throw std::bad_alloc();
  return index + growth_step;
}

// capacity x element size in bytes, refusing a product that does not fit.
inline size_t byte_count(uint64_t capacity, size_t element_size)
{
  if (element_size != 0 && capacity > std::numeric_limits<size_t>::max() / element_size)
    throw std::bad_alloc();
  return static_cast<size_t>(capacity) * element_size;
}

inline uint64_t doubled(uint64_t growth_step)
{
  // Saturates instead of wrapping to 0; unreachable in practice, but a step of 0 would
  // make a growth that does not cover the requested index.
  return growth_step > std::numeric_limits<uint64_t>::max() / 2
             ? std::numeric_limits<uint64_t>::max()
             : growth_step * 2;
}

// new T[capacity] with the size checked first.
template <class T>
T* new_slots(uint64_t capacity)
{
  byte_count(capacity, sizeof(T));
  return new T[static_cast<size_t>(capacity)];
}

}  // namespace zel_avector_detail

template <class T>
class zel_avector {
 public:
  uint64_t allocated = 0;
  uint64_t used = 0;
  uint64_t growth_step = 1;
  alignas(64) T* elements = nullptr;

  constexpr zel_avector() noexcept = default;

  // Deep copy of the used elements, in storage of exactly that size.
  zel_avector(const zel_avector& other) { copy_from(other); }

  zel_avector(zel_avector&& other) noexcept
      : allocated(other.allocated), used(other.used), growth_step(other.growth_step),
        elements(other.elements)
  {
    other.reset_fields();
  }

  zel_avector& operator=(const zel_avector& other)
  {
    if (this != &other) {
      zel_avector copy(other);
      swap(copy);
    }
    return *this;
  }

  zel_avector& operator=(zel_avector&& other) noexcept
  {
    if (this != &other) {
      clear();
      swap(other);
    }
    return *this;
  }

  ~zel_avector() { delete[] elements; }

  void swap(zel_avector& other) noexcept
  {
    std::swap(allocated, other.allocated);
    std::swap(used, other.used);
    std::swap(growth_step, other.growth_step);
    std::swap(elements, other.elements);
  }

  // Makes slot index exist and raises used to index + 1 when it is at or past used.
  void allocate(uint64_t index)
  {
    if (index >= allocated) {
      const uint64_t capacity = zel_avector_detail::grown_capacity(index, growth_step);
      T* fresh = zel_avector_detail::new_slots<T>(capacity);
      if (elements) {
        if constexpr (std::is_nothrow_move_assignable<T>::value) {
          for (uint64_t i = 0; i < used; ++i) fresh[i] = std::move(elements[i]);
        } else {
          try {
            for (uint64_t i = 0; i < used; ++i) fresh[i] = elements[i];
          } catch (...) {
            delete[] fresh;
            throw;
          }
        }
        delete[] elements;
      }
      elements = fresh;
      allocated = capacity;
      growth_step = zel_avector_detail::doubled(growth_step);
    }
    if (index >= used) used = index + 1;
  }

  T& operator[](uint64_t index)
  {
    allocate(index);
    return elements[index];
  }

  // The value is taken by value, so appending one of the array's own elements is safe.
  void push_back(T value)
  {
    const uint64_t n = used;
    allocate(n);
    elements[n] = std::move(value);
  }

  uint64_t size() const { return used; }

  // Drops every element equal to value; capacity and growth step stay.
  void remove_value(const T& value)
  {
    if (!elements) return;
    T* fresh = zel_avector_detail::new_slots<T>(allocated);
    uint64_t kept = 0;
    try {
      for (uint64_t i = 0; i < used; ++i)
        if (!(elements[i] == value)) fresh[kept++] = elements[i];
    } catch (...) {
      delete[] fresh;
      throw;
    }
    delete[] elements;
    elements = fresh;
    used = kept;
  }

  // Releases the storage and returns to the constructed state.
  void clear()
  {
    delete[] elements;
    reset_fields();
  }

 private:
  void reset_fields() noexcept
  {
    elements = nullptr;
    used = 0;
    allocated = 0;
    growth_step = 1;
  }

  void copy_from(const zel_avector& other)
  {
    if (other.used == 0) return;
    T* fresh = zel_avector_detail::new_slots<T>(other.used);
    try {
      for (uint64_t i = 0; i < other.used; ++i) fresh[i] = other.elements[i];
    } catch (...) {
      delete[] fresh;
      throw;
    }
    elements = fresh;
    allocated = other.used;
    used = other.used;
  }
};

// Plain data only: elements are never constructed or destroyed and are moved by realloc.
template <class T>
class zel_array {
 public:
  uint64_t allocated = 0;
  uint64_t used = 0;
  uint64_t growth_step = 1;
  uint64_t is_volatile = 0;  // non-zero: the storage is borrowed and never freed here
  alignas(64) T* elements = nullptr;

  constexpr zel_array() noexcept = default;

  // A copy of an owning array owns a copy of the used elements; a copy of a borrowing array
  // borrows the same block.
  zel_array(const zel_array& other) { copy_from(other); }

  zel_array(zel_array&& other) noexcept
      : allocated(other.allocated), used(other.used), growth_step(other.growth_step),
        is_volatile(other.is_volatile), elements(other.elements)
  {
    other.reset_fields();
    other.is_volatile = 0;
  }

  zel_array& operator=(const zel_array& other)
  {
    if (this != &other) {
      zel_array copy(other);
      swap(copy);
    }
    return *this;
  }

  zel_array& operator=(zel_array&& other) noexcept
  {
    if (this != &other) {
      zel_array old(std::move(*this));
      swap(other);
    }
    return *this;
  }

  ~zel_array()
  {
    if (!is_volatile) std::free(elements);
  }

  void swap(zel_array& other) noexcept
  {
    std::swap(allocated, other.allocated);
    std::swap(used, other.used);
    std::swap(growth_step, other.growth_step);
    std::swap(is_volatile, other.is_volatile);
    std::swap(elements, other.elements);
  }

  void allocate(uint64_t index)
  {
    if (index >= allocated) {
      const uint64_t capacity = zel_avector_detail::grown_capacity(index, growth_step);
      const size_t bytes = zel_avector_detail::byte_count(capacity, sizeof(T));
      // realloc keeps the whole old block, also bytes past used, and leaves it in place
      // when it fails.
      void* fresh = elements ? std::realloc(static_cast<void*>(elements), bytes) : std::malloc(bytes);
      if (!fresh) throw std::bad_alloc();
      elements = static_cast<T*>(fresh);
      allocated = capacity;
      growth_step = zel_avector_detail::doubled(growth_step);
    }
    if (index >= used) used = index + 1;
  }

  T& operator[](uint64_t index)
  {
    allocate(index);
    return elements[index];
  }

  void push_back(T value)
  {
    const uint64_t n = used;
    allocate(n);
    std::memcpy(static_cast<void*>(elements + n), static_cast<const void*>(&value), sizeof(T));
  }

  uint64_t size() const { return used; }

  // Storage is left untouched; n must not exceed allocated.
  void set_used(uint64_t n = 0) { used = n; }

  // Frees owned storage; a borrowing array stays as it is.
  void clear()
  {
    if (is_volatile) return;
    std::free(elements);
    reset_fields();
  }

  // Switches to borrowed storage for good, freeing owned storage first.
  void set_volatile()
  {
    if (!is_volatile && elements && allocated) {
      std::free(elements);
      reset_fields();
    }
    is_volatile = 1;
  }

  // Takes storage owned elsewhere; callers call set_volatile() first.
  void borrow(T* pointer, int count)
  {
    if (elements && !is_volatile) std::free(elements);
    elements = pointer;
    allocated = count > 0 ? static_cast<uint64_t>(count) : 0;
    used = allocated;
  }

 private:
  void reset_fields() noexcept
  {
    elements = nullptr;
    allocated = 0;
    used = 0;
    growth_step = 1;
  }

  void copy_from(const zel_array& other)
  {
    if (other.is_volatile) {
      is_volatile = 1;
      elements = other.elements;
      allocated = other.allocated;
      used = other.used;
      return;
    }
    if (other.used == 0) return;
    const size_t bytes = zel_avector_detail::byte_count(other.used, sizeof(T));
    void* fresh = std::malloc(bytes);
    if (!fresh) throw std::bad_alloc();
    std::memcpy(fresh, static_cast<const void*>(other.elements), bytes);
    elements = static_cast<T*>(fresh);
    allocated = other.used;
    used = other.used;
  }
};

// Element access is the growing operation; elements are relocated by their bytes, so what an
// element owns moves with it. There is no destructor: the owner calls clear().
template <class T>
class zel_avector_nd {
 public:
  uint64_t allocated = 0;
  uint64_t used = 0;
  alignas(64) T* elements = nullptr;
  uint64_t growth_step = 1;

  constexpr zel_avector_nd() noexcept = default;

  T& operator[](uint64_t index)
  {
    if (index >= allocated) {
      const uint64_t capacity = zel_avector_detail::grown_capacity(index, growth_step);
      T* fresh = zel_avector_detail::new_slots<T>(capacity);
      if (elements) {
        for (uint64_t i = 0; i < used; ++i) {
          // Move the bytes over a fresh slot, then leave an empty element behind in the old
          // slot so that releasing the old storage frees nothing that moved.
          fresh[i].~T();
          std::memcpy(static_cast<void*>(fresh + i), static_cast<const void*>(elements + i), sizeof(T));
          ::new (static_cast<void*>(elements + i)) T();
        }
        delete[] elements;
      }
      elements = fresh;
      allocated = capacity;
      growth_step = zel_avector_detail::doubled(growth_step);
    }
    if (index >= used) used = index + 1;
    return elements[index];
  }

  uint64_t size() const { return used; }

  void clear()
  {
    delete[] elements;
    elements = nullptr;
    used = 0;
    allocated = 0;
    growth_step = 1;
  }
};

#endif
