#pragma once
// A set of bits over an enumeration whose values are single bits.

#include <type_traits>

/// Bit set over the flag enumeration E; empty by default.
template <typename E> class XBitMask {
public:
    using Bits = std::underlying_type_t<E>;

    constexpr XBitMask() = default;
    /// A set holding one flag.
    constexpr XBitMask(E flag) : _bits(static_cast<Bits>(flag)) {}
    /// A set from raw bits (for values stored or received as numbers).
    static constexpr XBitMask fromBits(Bits bits) {
        XBitMask m;
        m._bits = bits;
        return m;
    }

    /// True when the flag is in the set.
    constexpr bool contains(E flag) const { return (_bits & static_cast<Bits>(flag)) != 0; }
    /// True when no flag is set.
    constexpr bool empty() const { return _bits == 0; }
    /// The raw bits.
    constexpr Bits bits() const { return _bits; }

    /// Union of two sets (a flag on either side converts to a set).
    friend constexpr XBitMask operator|(XBitMask a, XBitMask b) {
        return fromBits(static_cast<Bits>(a._bits | b._bits));
    }
    constexpr XBitMask& operator|=(XBitMask other) {
        _bits = static_cast<Bits>(_bits | other._bits);
        return *this;
    }
    constexpr bool operator==(const XBitMask&) const = default;

private:
    Bits _bits = 0;
};
