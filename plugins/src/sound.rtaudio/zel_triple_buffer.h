#ifndef ZEL_SOUND_TRIPLE_BUFFER_H
#define ZEL_SOUND_TRIPLE_BUFFER_H

#include <atomic>
#include <cstdint>

// Hands the latest value from one producer thread to one consumer thread without locks or
// waiting on either side. The producer fills back() and publishes it; the consumer takes the
// most recent published slot, which nobody writes while the consumer holds it. Values that the
// consumer never took are simply replaced.
template <class T>
class zel_triple_buffer
{
public:
  constexpr zel_triple_buffer() = default;
  zel_triple_buffer(const zel_triple_buffer&) = delete;
  zel_triple_buffer& operator=(const zel_triple_buffer&) = delete;

  // Producer side.
  T& back() { return _slots[_back]; }
  void publish()
  {
    const std::uint8_t old = _middle.exchange(static_cast<std::uint8_t>(_back | fresh_bit), std::memory_order_acq_rel);
    _back = static_cast<std::uint8_t>(old & index_mask);
  }

  // Consumer side: the latest published value (or the initial one), valid until the next call.
  const T& latest()
  {
    if (_middle.load(std::memory_order_relaxed) & fresh_bit)
    {
      const std::uint8_t old = _middle.exchange(_front, std::memory_order_acq_rel);
      _front = static_cast<std::uint8_t>(old & index_mask);
    }
    return _slots[_front];
  }

  // Whether something was published since the consumer last took a value.
  bool has_fresh() const { return (_middle.load(std::memory_order_acquire) & fresh_bit) != 0; }

private:
  static constexpr std::uint8_t index_mask = 3;
  static constexpr std::uint8_t fresh_bit = 4;

  T _slots[3]{};
  std::uint8_t _front = 0;               // consumer only
  std::atomic<std::uint8_t> _middle{1};  // shared
  std::uint8_t _back = 2;                // producer only
};

#endif
