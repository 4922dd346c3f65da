/*
 * Refuses every open by default; a derived reader overrides Open to accept.
 */
#include "zelm/core/DataReader.h"

namespace Zelm {

bool CDataReader::Open(Engine::Stream*, CConfigNode*) {
    return false;
}

} // namespace Zelm
