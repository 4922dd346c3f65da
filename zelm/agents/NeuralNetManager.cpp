/*
 * Builds named nets from the "RawData" child of "NeuralNet" nodes and keeps them in a list for
 * lookup by name. A net is read completely before it is listed, and a name already present is
 * refused, so the first net keeps it.
 */
#include "zelm/agents/NeuralNetManager.h"

#include "zelm/agents/NeuralNet.h"
#include "zelm/core/ConfigNode.h"

#include <cstdio>

namespace Zelm {

namespace {
CManager* CreateNeuralNetManager() {
    return new CNeuralNetManager;
}
} // namespace

CManagerClassInfo CNeuralNetManager::s_classInfo("CNeuralNetManager", CreateNeuralNetManager);

// Takes ownership of the net, which the destructor deletes. A name too long for the field is cut
// and still terminated.
CNeuralNetManager::Entry::Entry(const char* text, CNeuralNet* owned) : net(owned) {
    std::snprintf(name, sizeof name, "%s", text);
}

CNeuralNetManager::Entry::~Entry() {
    delete net;
}

CNeuralNetManager::~CNeuralNetManager() = default;

bool CNeuralNetManager::Initialize(const CConfigNode* node) {
    return node && CManager::Initialize(node);
}

bool CNeuralNetManager::ReadParameter(const CConfigNode* node) {
    if (!EqualsIgnoreCase(node->GetTag(), "NeuralNet"))
        return false;
    CConfigNode* rawData = node->GetChild("RawData");
    return rawData && AddNeuralNet(node->GetName(), rawData);
}

bool CNeuralNetManager::AddNeuralNet(const char* name, CConfigNode* rawData) {
    if (!name || FindByName(name))
        return false;
    CNeuralNet* net = new CNeuralNet;
    if (!net || !net->Read(rawData)) {
        delete net;
        return false;
    }
    // Room is made before the entry exists, so Append has a place for it. Until an entry takes the
    // net over, failure paths must delete it here.
    Entry* entry = m_entries.MakeRoom() ? new Entry(name, net) : nullptr;
    if (!entry) {
        delete net;
        return false;
    }
    m_entries.Append(entry);
    return true;
}

CNeuralNet* CNeuralNetManager::FindByName(const char* name) const {
    const Entry* entry = m_entries.Find(name);
    return entry ? entry->net : nullptr;
}

} // namespace Zelm
