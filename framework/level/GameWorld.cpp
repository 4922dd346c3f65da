#include "framework/level/GameWorld.h"

#include "framework/app/Framework.h"
#include "framework/level/Light.h"
#include "framework/objects/GameClump.h"
#include "platform/app/FileSystem.h"
#include "platform/engine/render/Render.h"
#include "platform/engine/scene/Formats.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

template <class T> bool Append(T* object, T** list, int* count, int capacity, const char* message) {
    if (*count >= capacity) {
        ShowError(message);
        return false;
    }
    list[(*count)++] = object;
    return true;
}

template <class T> void DestroyAll(T** list, int* count) {
    for (int i = 0; i < *count; ++i) {
        delete list[i];
        list[i] = nullptr;
    }
    *count = 0;
}

void ShowWorldMessage(const char* fileName) {
    char message[512];
    std::snprintf(message, sizeof message, "Can not load world in file %s\n please check your data",
                  fileName);
    ShowError(message);
}

// The lines of a sector's triangles, raised a little over the faces, in batches of kWireVertices.
constexpr int kWireVertices = 32000;
constexpr uint32_t kWireColour = 0x40404040u;

void DrawWireVertices(const Engine::Im3DVertex* vertices, int count) {
    if (count > 0 && Engine::TransformImmediateVertices(vertices, count, nullptr, 0)) {
        Engine::RenderImmediatePrimitive(Engine::PrimLineList);
        Engine::EndImmediateVertices();
    }
}

void WireFrameSector(Engine::World*, Engine::Sector* sector) {
    static std::vector<Engine::Im3DVertex> vertices(kWireVertices);
    Engine::Im3DVertex* buffer = vertices.data();
    const Engine::Geometry* g = sector ? sector->geometry : nullptr;
    if (!g)
        return;
    const intptr_t texture = Engine::GetRenderState(Engine::StateTextureRaster);
    Engine::SetRenderState(Engine::StateTextureRaster, 0);
    Engine::SetRenderState(Engine::StateZFunction, 2); // less or equal
    int count = 0;
    const size_t vertexCount = g->positions.size();
    for (const Engine::Triangle& t : g->triangles) {
        if (t.v[0] >= vertexCount || t.v[1] >= vertexCount || t.v[2] >= vertexCount)
            continue;
        if (count + 6 > kWireVertices) {
            DrawWireVertices(buffer, count);
            count = 0;
        }
        for (int e = 0; e < 3; ++e)
            for (int end = 0; end < 2; ++end) {
                Engine::Im3DVertex& v = buffer[count++];
                v.position = g->positions[t.v[(e + end) % 3]] + Engine::V3(0.0f, 0.01f, 0.0f);
                v.colour = kWireColour;
            }
    }
    DrawWireVertices(buffer, count);
    Engine::SetRenderState(Engine::StateZFunction, 1);
    Engine::SetRenderState(Engine::StateTextureRaster, texture);
}

// The attached camera's view, given to a world's copy.
void SyncCamera(Engine::Camera* copy, const Engine::Camera* main) {
    copy->frame->modelling = Engine::GetFrameLTM(main->frame);
    Engine::MarkFrameDirty(copy->frame);
    copy->raster = main->raster;
    copy->zRaster = main->zRaster;
    copy->nearClip = main->nearClip;
    copy->farClip = main->farClip;
    copy->fogDistance = main->fogDistance;
    copy->viewWindowX = main->viewWindowX;
    copy->viewWindowY = main->viewWindowY;
    copy->viewOffsetX = main->viewOffsetX;
    copy->viewOffsetY = main->viewOffsetY;
    copy->projection = main->projection;
}

} // namespace

CGameWorld::~CGameWorld() {
    ReleaseLevel();
    delete planeBeingRead;
    delete triangleBeingRead;
}

bool CGameWorld::AddJumpHelper(CJumpHelper* o) {
    return Append(o, jumpHelpers, &jumpHelperCount, kMaxObjects,
                  "Too much jump helpers.\nPlease increase MAX_JUMP_HELPERS value");
}
bool CGameWorld::AddDoor(CDoor* o) {
    return Append(o, doors, &doorCount, kMaxObjects,
                  "Too much doors.\nPlease increase MAX_DOORS value");
}
bool CGameWorld::AddBumper(CBumper* o) {
    return Append(o, bumpers, &bumperCount, kMaxObjects,
                  "Too much bumpers.\nPlease increase MAX_BUMPERS value");
}
bool CGameWorld::AddLift(CLift* o) {
    return Append(o, lifts, &liftCount, kMaxObjects,
                  "Too much lifts.\nPlease increase MAX_LIFTS value");
}
bool CGameWorld::AddSwitch(CSwitch* o) {
    return Append(o, switches, &switchCount, kMaxObjects,
                  "Too much switches.\nPlease increase MAX_SWITCHES value");
}
bool CGameWorld::AddLaserBeam(CLaserBeam* o) {
    return Append(o, laserBeams, &laserBeamCount, kMaxObjects,
                  "Too much laser beams.\nPlease increase MAX_LASER_BEAMS value");
}
bool CGameWorld::AddTeleporter(CTeleporter* o) {
    return Append(o, teleporters, &teleporterCount, kMaxObjects,
                  "Too much teleporters.\nPlease increase MAX_TELEPORTERS value");
}

bool CGameWorld::AddCollisionTriangle(CCollisionTriangle* triangle) {
    if (!Append(triangle, triangles, &triangleCount, kMaxTriangles,
                "Too much dynamic collision triangles.\nPlease increase "
                "MAX_COLLISION_TRIANGLES value"))
        return false;
    if (triangleCount < kMaxTriangles)
        triangles[triangleCount++] = new CCollisionTriangle(*triangle);
    return true;
}

bool CGameWorld::AddCollisionPlane(CCollisionPlane* plane) {
    if (!Append(plane, planes, &planeCount, kMaxPlanes,
                "Too much dynamic collision planes.\nPlease increase MAX_COLLISION_PLANES value"))
        return false;
    if (plane->twoSided && planeCount < kMaxPlanes) {
        planes[planeCount++] = new CCollisionPlane(*plane);
        plane->normal = {-plane->normal.x, -plane->normal.y, -plane->normal.z};
    }
    return true;
}

CSwitch* CGameWorld::FindSwitch(const char* name) const {
    CSwitch* found = nullptr;
    for (int i = 0; i < switchCount; ++i)
        if (SameName(switches[i]->name, name))
            found = switches[i];
    return found;
}

bool CGameWorld::LoadWorld(const char* fileName, int renderMode) {
    const std::string path = Platform::ResolvePath(fileName);
    // Textures: the folder named after the file, then the "textures" folder beside it.
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string stem = path.substr(folder.size());
    const size_t dot = stem.find_last_of('.');
    if (dot != std::string::npos)
        stem.resize(dot);
    const std::string imagePath = folder + stem + "/;" + folder + "textures/";
    Engine::SetImagePath(imagePath.c_str());

    Engine::Stream* stream = Engine::OpenFileStream(path.c_str(), Engine::StreamAccess::Read);
    if (!stream) {
        ShowWorldMessage(fileName);
        return false;
    }
    uint32_t length = 0, version = 0;
    if (Engine::FindStreamChunk(stream, Engine::ChunkTexDictionary, &length, &version)) {
        if (Engine::TexDictionary* d = Engine::ReadTexDictionaryFromStream(stream, length)) {
            dictionaries.push_back(d);
            Engine::SetCurrentTexDictionary(d);
        }
    }
    Engine::CloseStream(stream);

    stream = Engine::OpenFileStream(path.c_str(), Engine::StreamAccess::Read);
    if (!stream)
        return false;
    if (!Engine::FindStreamChunk(stream, Engine::ChunkWorld, &length, &version)) {
        Engine::CloseStream(stream);
        return false;
    }
    if (worldCount >= kMaxWorlds) {
        Engine::CloseStream(stream);
        return false;
    }
    Engine::World* world = Engine::ReadWorldFromStream(stream, length);
    Engine::CloseStream(stream);
    if (!world) {
        ShowWorldMessage(fileName);
        return false;
    }
    worldRenderModes[worldCount] = renderMode;
    worlds[worldCount++] = world;

    // The physics world and the world's fixed volume join here once the physics layer exists.

    stream = Engine::OpenFileStream(path.c_str(), Engine::StreamAccess::Read);
    if (!stream)
        return true;
    while (Engine::FindStreamChunk(stream, Engine::ChunkClump, &length, &version)) {
        CGameClump* clump = new CGameClump;
        if (!clump->LoadFromStream(stream)) {
            delete clump;
            continue;
        }
        clump->physical = 1;
        if (!AddClump(clump)) {
            clump->Release();
            delete clump;
        }
    }
    Engine::CloseStream(stream);
    return true;
}

bool CGameWorld::AddLight(CLight* light) {
    if (worldCount == 0 || !light || !light->light)
        return false;
    LightEntry entry;
    entry.source = light;
    for (int i = 0; i < worldCount; ++i) {
        CLight* copy = new CLight(*light);
        entry.copies[i] = copy;
        if (copy->light)
            Engine::AddLightToWorld(worlds[i], copy->light);
    }
    lights.push_back(entry);
    return true;
}

bool CGameWorld::RemoveLight(CLight* light) {
    if (!light)
        return false;
    for (LightEntry& entry : lights) {
        if (entry.source != light)
            continue;
        for (int i = 0; i < kMaxWorlds; ++i) {
            if (CLight* copy = entry.copies[i]) {
                if (copy->light && i < worldCount)
                    Engine::RemoveLightFromWorld(worlds[i], copy->light);
                delete copy;
                entry.copies[i] = nullptr;
            }
        }
        entry.source = nullptr;
        return true;
    }
    return false;
}

int CGameWorld::GetLightCount() const {
    int n = 0;
    for (const LightEntry& entry : lights)
        if (entry.source)
            ++n;
    return n;
}

bool CGameWorld::AttachCamera(Engine::Camera* camera) {
    if (attachedCamera || !camera)
        return false;
    attachedCamera = camera;
    for (int i = 0; i < worldCount; ++i) {
        cameraCopies[i] = Engine::CloneCamera(camera);
        Engine::AddCameraToWorld(worlds[i], cameraCopies[i]);
    }
    return true;
}

bool CGameWorld::RemoveCamera(Engine::Camera* camera) {
    if (!camera || camera != attachedCamera)
        return false;
    for (int i = 0; i < kMaxWorlds; ++i) {
        if (cameraCopies[i]) {
            Engine::DestroyCameraWithRasters(cameraCopies[i]); // leaves its world too
            cameraCopies[i] = nullptr;
        }
    }
    attachedCamera = nullptr;
    return true;
}

bool CGameWorld::AddClump(CGameClump* clump) {
    if (worldCount == 0 || !clump)
        return false;
    auto slot = std::find(clumps.begin(), clumps.end(), nullptr);
    if (slot != clumps.end())
        *slot = clump;
    else
        clumps.push_back(clump);
    clump->inWorld = 0;
    return UpdateClumpVisibility(clump);
}

bool CGameWorld::UpdateClumpVisibility(CGameClump* clump) {
    if (!clump || std::find(clumps.begin(), clumps.end(), clump) == clumps.end())
        return false;
    Engine::World* first = worlds[0];
    if (clump->clump && clump->inWorld)
        Engine::RemoveClumpFromWorld(first, clump->clump);
    clump->inWorld = 0;
    if (clump->visible && clump->clump && first) {
        Engine::AddClumpToWorld(first, clump->clump);
        clump->inWorld = 1;
    }
    return true;
}

bool CGameWorld::RemoveClump(CGameClump* clump) {
    if (!clump)
        return false;
    if (clump->inWorld && clump->clump && worlds[0])
        Engine::RemoveClumpFromWorld(worlds[0], clump->clump);
    clump->inWorld = 0;
    for (CGameClump*& slot : clumps)
        if (slot == clump)
            slot = nullptr;
    return true;
}

void CGameWorld::RenderWorlds() {
    for (int i = 0; i < worldCount; ++i) {
        Engine::Camera* copy = cameraCopies[i];
        if (!copy || !attachedCamera)
            continue;
        const int mode = worldRenderModes[i];
        if (mode == 0 || mode == 2) {
            SyncCamera(copy, attachedCamera);
            if (Engine::BeginCameraUpdate(copy)) {
                Engine::RenderWorld(worlds[i]);
                // The hover hints and, in the first world, the level objects' drawing go here.
                Engine::EndCameraUpdate(copy);
            }
        }
        if (mode == 1 || mode == 2) {
            Engine::SetSectorRenderCallback(worlds[i], &WireFrameSector);
            SyncCamera(copy, attachedCamera);
            if (Engine::BeginCameraUpdate(copy)) {
                Engine::RenderWorld(worlds[i]);
                Engine::EndCameraUpdate(copy);
            }
            Engine::SetSectorRenderCallback(worlds[i], nullptr);
        }
    }
}

void CGameWorld::ReleaseLevel() {
    DestroyAll(jumpHelpers, &jumpHelperCount);
    DestroyAll(switches, &switchCount);
    DestroyAll(laserBeams, &laserBeamCount);
    DestroyAll(teleporters, &teleporterCount);
    DestroyAll(lifts, &liftCount);
    DestroyAll(bumpers, &bumperCount);
    DestroyAll(doors, &doorCount);
    for (CGameClump*& clump : clumps) {
        if (!clump)
            continue;
        CGameClump* c = clump;
        RemoveClump(c);
        c->Release();
        delete c;
    }
    clumps.clear();
    for (LightEntry& entry : lights)
        for (CLight*& copy : entry.copies) {
            delete copy; // its engine light leaves its world
            copy = nullptr;
        }
    lights.clear();
    if (attachedCamera)
        RemoveCamera(attachedCamera);
    for (int i = 0; i < worldCount; ++i) {
        Engine::DestroyWorld(worlds[i]);
        worlds[i] = nullptr;
    }
    worldCount = 0;
    if (!dictionaries.empty()) {
        if (std::find(dictionaries.begin(), dictionaries.end(), Engine::GetCurrentTexDictionary()) !=
            dictionaries.end())
            Engine::SetCurrentTexDictionary(nullptr);
        for (Engine::TexDictionary* d : dictionaries)
            Engine::DestroyTexDictionary(d);
        dictionaries.clear();
    }
    DestroyAll(planes, &planeCount);
    DestroyAll(triangles, &triangleCount);
}

bool CGameWorld::ReadPhysicsSetting(const char* name, const char** a) {
    struct Setting {
        const char* element;
        XmlAttribute list[6];
        unsigned count;
    };
    auto shown = [](XmlAttribute x, const char* s) {
        x.shown = s;
        return x;
    };
    const Setting settings[] = {
        {"Bodies",
         {shown(IntAt(0, "maxRegistered", &maxRegisteredBodies), "MaxRegistered"),
          shown(IntAt(1, "maxActive", &maxActiveBodies), "MaxActive")},
         2},
        {"Joints", {shown(IntAt(0, "max", &maxJoints), "Max")}, 1},
        {"Stick",
         {shown(FloatAt(0, "inAir", &stickInAir), "InAir"),
          shown(FloatAt(1, "onGround", &stickOnGround), "OnGround")},
         2},
        {"BBox",
         {FloatAt(0, "x1", &boundsMin.x), FloatAt(1, "y1", &boundsMin.y),
          FloatAt(2, "z1", &boundsMin.z), FloatAt(3, "x2", &boundsMax.x),
          FloatAt(4, "y2", &boundsMax.y), FloatAt(5, "z2", &boundsMax.z)},
         6},
        {"Gravity",
         {FloatAt(0, "x", &gravity.x), FloatAt(1, "y", &gravity.y), FloatAt(2, "z", &gravity.z)},
         3},
        {"MobileBounce", {FloatAt(0, "value", &mobileBounce)}, 1},
        {"MobileSlide", {FloatAt(0, "value", &mobileSlide)}, 1},
        {"SolidSlide", {FloatAt(0, "value", &solidSlide)}, 1},
    };
    for (const Setting& s : settings)
        if (SameName(name, s.element))
            return ReadAttributes(a, s.element, s.list, s.count);
    return true;
}

bool CGameWorld::StartElement(const char* name, const char** attributes) {
    if (childReader)
        return childReader->StartElement(name, attributes);
    if (SameName(name, "PhysicsGlobalSettings")) {
        inPhysicsSettings = true;
        return true;
    }
    if (inPhysicsSettings)
        return ReadPhysicsSetting(name, attributes);
    if (SameName(name, "CollisionPlane")) {
        delete planeBeingRead;
        planeBeingRead = new CCollisionPlane;
        childReader = planeBeingRead;
        return true;
    }
    if (SameName(name, "CollisionTriangle")) {
        delete triangleBeingRead;
        triangleBeingRead = new CCollisionTriangle;
        childReader = triangleBeingRead;
        return true;
    }
    if (SameName(name, "World")) {
        const char* file = GetTextAttribute("filename", AttributeAt(attributes, 0));
        if (!file)
            return false;
        int flags = 0;
        XmlAttribute flagsAttribute = IntAt(2, "flags", &flags);
        flagsAttribute.shown = "Flags";
        if (!ReadAttributes(attributes, "World", &flagsAttribute, 1))
            return false;
        return LoadWorld(file, flags);
    }
    return true;
}

bool CGameWorld::EndElement(const char* name) {
    if (childReader) {
        childReader->EndElement(name);
        if (SameName(name, "CollisionPlane") && childReader == planeBeingRead) {
            childReader = nullptr;
            CCollisionPlane* plane = planeBeingRead;
            planeBeingRead = nullptr;
            if (!AddCollisionPlane(plane))
                delete plane;
        } else if (SameName(name, "CollisionTriangle") && childReader == triangleBeingRead) {
            childReader = nullptr;
            CCollisionTriangle* triangle = triangleBeingRead;
            triangleBeingRead = nullptr;
            if (!AddCollisionTriangle(triangle))
                delete triangle;
        }
        return true;
    }
    if (SameName(name, "PhysicsGlobalSettings"))
        inPhysicsSettings = false;
    return true;
}
