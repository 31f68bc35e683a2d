// Zeroed work arrays for the echo canceller's classes.
// The classes report a failed construction through their valid flag instead of throwing,
// so their buffers come from a non-throwing allocation; a null array means "not set up".
#pragma once

#include <cstddef>
#include <memory>
#include <new>

template <typename T>
using AecArray = std::unique_ptr<T[]>;

// n zero-initialised values, or null when the allocation fails.
template <typename T>
inline AecArray<T> AecAlloc(size_t n) {
    return AecArray<T>(new (std::nothrow) T[n > 0 ? n : 1]());
}
