// The model that shows a character's physics sphere: one atomic without triangles, so that the
// sphere has an atomic to follow its body and nothing is drawn around the character's feet.

#include "tools/assetc/AssetBuilders.h"
#include "tools/assetc/Generators.h"

namespace {

using namespace Assetc;

bool GenerateProxy(const Context& context) {
    Engine::Geometry* g = Engine::CreateEmptyGeometry(0.4f);
    Engine::Clump* c = SingleAtomicClump(g);
    Engine::DestroyGeometry(g);
    const bool ok = WriteClumpFile(OutputPath(context, "models/World.dff"), c);
    Engine::DestroyClump(c);
    return ok;
}

} // namespace

ASSETC_GENERATOR("proxy", GenerateProxy);
