#pragma once
#include <cstddef>

namespace Zelm {

// Root of the library's heap objects: allocated through LibraryAllocate and released through
// the library free-function pointer. A failed allocation makes `new` yield null.
class CBaseObject {
public:
    virtual ~CBaseObject() = default;

    static void* operator new(std::size_t size) noexcept;
    static void* operator new[](std::size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    static void operator delete[](void* block) noexcept;
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void operator delete(void*, void*) noexcept {}
};

} // namespace Zelm
