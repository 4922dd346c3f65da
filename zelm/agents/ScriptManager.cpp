/*
 * Loads scripts as plain bytes and keeps them under their names. AddScript checks the name, lets
 * CScript read the block and then hands the script to a table item, which deletes it in its
 * destructor. Loading copies the block piece by piece into a growing buffer, so the claimed size
 * is not trusted until the bytes have arrived.
 */
#include "zelm/agents/ScriptManager.h"

#include "zelm/agents/NeuralNetManager.h"
#include "zelm/agents/PathWayManager.h"
#include "zelm/core/ConfigNode.h"
#include "zelm/core/Memory.h"
#include "zelm/navigation/DataBlock.h"
#include "zelm/navigation/PointMapper.h"

#include <cstring>

namespace Zelm {

namespace {

CManager* CreateScriptManager() {
    return new CScriptManager;
}

// The buffer grows with the bytes actually read, so that a block claiming more than it
// holds never costs more than twice what it holds.
constexpr uint32_t kFirstPiece = 65536;

} // namespace

CManagerClassInfo CScriptManager::s_classInfo("CScriptManager", CreateScriptManager);

CScript::~CScript() {
    LibraryFree(m_data);
}

bool CScript::Load(CConfigNode* rawData) {
    CBlockReader block(rawData);
    if (!block.IsOpen())
        return false;
    const uint32_t size = block.Size();
    // The old contents go before the new ones are read, so a failed load leaves the script empty
    // rather than with its former text.
    LibraryFree(m_data);
    m_data = nullptr;
    m_size = 0;
    if (size == 0)
        return true;
    // The buffer always keeps one byte free for the terminator.
    const std::size_t total = static_cast<std::size_t>(size) + 1;
    // A block of 100 bytes gets its 101 at once. One of 100000 starts with 65536, reads 65535
    // bytes, grows to 100001 and reads the other 34465.
    std::size_t capacity = total < kFirstPiece ? total : kFirstPiece;
    char* data = AllocateArray<char>(capacity);
    std::size_t read = 0;
    while (data && read < size) {
        // Full apart from the terminator's byte. As read is still below size, capacity is below
        // total here, so the new buffer is larger.
        if (read == capacity - 1) {
            const std::size_t grown = capacity * 2 < total ? capacity * 2 : total;
            char* larger = AllocateArray<char>(grown);
            if (larger)
                std::memcpy(larger, data, read);
            // When the larger buffer could not be had, data becomes null; that ends the loop and
            // the load fails below.
            LibraryFree(data);
            data = larger;
            capacity = grown;
            continue;
        }
        std::size_t piece = capacity - 1 - read;
        if (piece > size - read)
            piece = size - read;
        if (!block.ReadBytes(data + read, static_cast<uint32_t>(piece))) {
            LibraryFree(data);
            return false;
        }
        read += piece;
    }
    if (!data)
        return false;
    data[size] = '\0';
    m_data = data;
    m_size = size;
    return true;
}

CNamedScript::CNamedScript(const char* text, CScript* owned) : script(owned) {
    // strncpy writes no terminator when the text fills all 127 characters, so the last byte is set
    // separately.
    std::strncpy(name, text ? text : "", kNameSize - 1);
    name[kNameSize - 1] = '\0';
}

CNamedScript::~CNamedScript() {
    delete script;
}

CScriptManager::CScriptManager() = default;

CScriptManager::~CScriptManager() = default;

bool CScriptManager::ReadParameter(const CConfigNode* node) {
    if (!EqualsIgnoreCase(node->GetTag(), "Script") || !node->GetName())
        return false;
    CConfigNode* rawData = node->GetChild("RawData");
    return rawData && AddScript(node->GetName(), rawData);
}

bool CScriptManager::AddScript(const char* name, CConfigNode* rawData) {
    // A name of 128 characters or more is refused instead of cut, so two long names cannot end up
    // the same.
    if (!name || std::strlen(name) >= CNamedScript::kNameSize || FindByName(name))
        return false;
    CScript* script = new CScript;
    if (!script)
        return false;
    if (!script->Load(rawData)) {
        delete script;
        return false;
    }
    // Until an item exists nothing else owns the script, so the failure path deletes it.
    CNamedScript* item = m_items.MakeRoom() ? new CNamedScript(name, script) : nullptr;
    if (!item) {
        delete script;
        return false;
    }
    m_items.Append(item);
    return true;
}

CScript* CScriptManager::FindByName(const char* name) const {
    const CNamedScript* item = m_items.Find(name);
    return item ? item->script : nullptr;
}

bool CheckDataManagerClassesRegistered() {
    const CClassInfo* infos[] = {&CScriptManager::s_classInfo, &CPointMapper::s_classInfo,
                                 &CPathWayManager::s_classInfo, &CNeuralNetManager::s_classInfo};
    for (const CClassInfo* info : infos)
        if (info->classId == -1)
            return false;
    return true;
}

} // namespace Zelm
