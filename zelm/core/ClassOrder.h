#pragma once
#include <cstdint>

namespace Zelm {

// The program's registration order: within each family, class ids follow this table
// (the demo's classes first, then the library's). Every registrable class is listed here.
struct ClassOrderEntry {
    const char* family;
    const char* name;
    bool wantsBit;
};

// Terminated by an entry with a null family.
const ClassOrderEntry* GetClassOrder();

// The class bit reserved for a bit-carrying class of the table; bits are handed out in
// the order in which those classes register in the program.
uint32_t ReserveClassBit(const char* name);

} // namespace Zelm
