#pragma once
// The demo's path objects: each governs the edges of "MoveGraph" that cross one object of the
// level, says which soldier may cross them (also while A* plans, with a null traverser while
// tables are computed) and takes over the move of the soldier crossing, one soldier at a time.
//
// Every object has two ends A and B and a list of its class (32 entries; an object leaves it
// when destroyed). A soldier is told by the kind its brain reports through ISoldierTraits. Every
// object lets a null traverser (tables being computed) cross, whatever its state.

#include "platform/engine/core/Math.h"
#include "platform/engine/render/Render.h"
#include "zelm/navigation/PathObject.h"

#include <cstdint>

class CBumper;
class CDoor;
class CGameClump;
class CJumpHelper;
class CLaserBeam;
class CLift;
class CTeleporter;
class CPhysicsPathObject;

// What a path object asks of the brain of the soldier that wants to cross it. The soldier brain
// implements it.
class ISoldierTraits {
public:
    enum Kind : int32_t { Walker = 0, Pusher = 1, Jumper = 2 };
    virtual int32_t GetSoldierKind() const = 0;
    // 1: the soldier may not cross the crate's edges.
    virtual uint8_t IsCrateBlocking(const CPhysicsPathObject* crate) const = 0;

protected:
    ~ISoldierTraits() = default;
};

// The traits of the traverser's brain; null without traverser, brain or traits.
const ISoldierTraits* GetSoldierTraits(const Zelm::CEntity* traverser);

// A fixed list of the objects of one class, in construction order.
template <class T> struct PathObjectList {
    static constexpr int kCapacity = 32;
    T* items[kCapacity] = {};
    int count = 0;

    bool Add(T* object) {
        if (count >= kCapacity)
            return false;
        items[count++] = object;
        return true;
    }
    // object may be given as a base of T: an object leaves the list while its base is destroyed.
    template <class U> void Remove(const U* object) {
        for (int i = 0; i < count; ++i)
            if (items[i] == object) {
                for (int j = i + 1; j < count; ++j)
                    items[j - 1] = items[j];
                items[--count] = nullptr;
                return;
            }
    }
};

// The rules the demo's path objects share: the ends, linking, no sub-goal change and no
// re-planning while on the edge, and the one user.
class CDemoPathObject : public Zelm::CPathObject {
public:
    // A user that has not asked for its move for this long has left the edge: the next soldier
    // may take the object.
    static constexpr float kUserSilence = 1.0f;

    using CPathObject::CPathObject;

    bool CanChangeSubgoal(Zelm::CEntity*, const Zelm::CVector3&, const Zelm::CVector3&) override {
        return false;
    }
    bool AllowReplan(Zelm::CEntity*) override { return false; }
    bool NeedsReplan(Zelm::CEntity*) override { return false; }

    // When the soldier is the user: the user and the phase are forgotten.
    virtual void ForgetSoldier(Zelm::CEntity* soldier);

    const Zelm::CVector3& GetA() const { return m_ends.a; }
    const Zelm::CVector3& GetB() const { return m_ends.b; }
    Zelm::CEntity* GetUser() const { return m_user; }
    int32_t GetPhase() const { return m_phase; }

protected:
    // Links the out-edges of the vertex nearest A that lead to the vertex nearest B; true when
    // there was one. Two-way then needs, and links, the first edge back.
    bool LinkOneWay(Zelm::CSpatialGraph* graph);
    bool LinkTwoWay(Zelm::CSpatialGraph* graph);
    // True when soldier must wait for the user. A silent user is let go first; the soldier's
    // call is recorded when it is (or becomes) the user.
    bool Busy(Zelm::CEntity* soldier);
    // The user is let go: phase 0, no user.
    void Release();
    // The start of a move with a time limit. False when the move is over for this frame (the
    // soldier waits for the user, or the user is let go, arrived, after timeOut seconds or on
    // giveUp): the caller returns true. True when soldier is, or now becomes, the user.
    bool Claim(Zelm::CEntity* soldier, float timeOut, bool& arrived, bool giveUp = false);
    // The path object's Initialize; then object is the level object in the user data, and when
    // there is one the ends are its points a and b.
    template <class Object, class Point>
    bool InitializeEnds(const Zelm::CConfigNode* node, Object*& object, Point Object::*a,
                        Point Object::*b) {
        if (!CPathObject::Initialize(node))
            return false;
        object = static_cast<Object*>(GetUserData());
        if (object) {
            const Point& pa = object->*a;
            const Point& pb = object->*b;
            SetEnds(Zelm::CVector3(pa.x, pa.y, pa.z), Zelm::CVector3(pb.x, pb.y, pb.z));
        }
        return true;
    }

    void SetEnds(const Zelm::CVector3& a, const Zelm::CVector3& b) {
        m_ends.a = a;
        m_ends.b = b;
    }

    Zelm::CSeedSegment m_ends;
    Zelm::CEntity* m_user = nullptr;
    int32_t m_phase = 0;
    float m_userCall = 0.0f; // frame time of the user's last call
    float m_useStart = 0.0f; // frame time the user took the object (Claim)
};

// What every path object class repeats: the factory, the class info it reports, and the class
// list, which an object enters when built and leaves when destroyed. T declares s_classInfo and
// s_list, and passes itself to this base (a cast from the base would run before T exists).
template <class T, class Base = CDemoPathObject> class CPathObjectClass : public Base {
public:
    static Zelm::CEntity* Create(const char* name, void* userData) { return new T(name, userData); }
    const Zelm::CEntityClassInfo* GetClassInfo() const override { return &T::s_classInfo; }

protected:
    CPathObjectClass(T* self, const char* name, void* userData) : Base(name, userData) {
        T::s_list.Add(self);
    }
    ~CPathObjectClass() override { T::s_list.Remove(this); }
};

// A plank across a gap, passable while it lies in place.
class CBridgePathObject : public CPathObjectClass<CBridgePathObject> {
public:
    static Zelm::CEntityClassInfo s_classInfo;
    static PathObjectList<CBridgePathObject> s_list;
    static constexpr float kTimeOut = 8.0f;
    static constexpr float kNear = 0.5f;

    CBridgePathObject(const char* name, void* clump) : CPathObjectClass(this, name, clump) {}

    bool Initialize(const Zelm::CConfigNode* node) override;
    // The corner test.
    void Update() override;
    bool CanTraverse(Zelm::CEntity* traverser, Zelm::CGraphEdge* edge,
                     Zelm::CConstraint* constraint, float& cost) override;
    bool ComputeMove(Zelm::CEntity* entity, const Zelm::CVector3& pathPoint,
                     Zelm::CActionSet* actions, bool& arrived, Zelm::CVector3& aim) override;
    void ConnectToGraph(Zelm::CSpatialGraph* graph) override { LinkTwoWay(graph); }
    // The in-place beam and the corners' axes.
    void RenderDebug();

    uint8_t IsInPlace() const { return m_inPlace; }
    const Engine::V3& GetCorner(int i) const { return m_corners[i]; }

private:
    uint8_t m_towardB = 0;
    CGameClump* m_clump = nullptr;
    uint8_t m_cornersComputed = 0;
    uint8_t m_inPlace = 0;
    Engine::V3 m_corners[4];
    Engine::Im3DVertex m_vertices[144];
};

// A pad that throws the soldier up.
class CBumperPathObject : public CPathObjectClass<CBumperPathObject> {
public:
    static Zelm::CEntityClassInfo s_classInfo;
    static PathObjectList<CBumperPathObject> s_list;
    static constexpr float kTimeOut = 8.0f;
    static constexpr float kLiftOff = 2.0f;
    static constexpr float kFlight = 3.2f;

    CBumperPathObject(const char* name, void* bumper) : CPathObjectClass(this, name, bumper) {}

    bool Initialize(const Zelm::CConfigNode* node) override;
    void Update() override {}
    // Walker or Jumper.
    bool CanTraverse(Zelm::CEntity* traverser, Zelm::CGraphEdge* edge,
                     Zelm::CConstraint* constraint, float& cost) override;
    bool ComputeMove(Zelm::CEntity* entity, const Zelm::CVector3& pathPoint,
                     Zelm::CActionSet* actions, bool& arrived, Zelm::CVector3& aim) override;
    void ConnectToGraph(Zelm::CSpatialGraph* graph) override { LinkOneWay(graph); }

private:
    float m_flightStart = 0.0f;
    CBumper* m_bumper = nullptr;
};

// A door only the Pusher opens; it walks through.
class CDoorPathObject : public CPathObjectClass<CDoorPathObject> {
public:
    static Zelm::CEntityClassInfo s_classInfo;
    static PathObjectList<CDoorPathObject> s_list;

    CDoorPathObject(const char* name, void* door) : CPathObjectClass(this, name, door) {}

    bool Initialize(const Zelm::CConfigNode* node) override;
    void Update() override {}
    bool CanTraverse(Zelm::CEntity* traverser, Zelm::CGraphEdge* edge,
                     Zelm::CConstraint* constraint, float& cost) override;
    bool ComputeMove(Zelm::CEntity* entity, const Zelm::CVector3& pathPoint,
                     Zelm::CActionSet* actions, bool& arrived, Zelm::CVector3& aim) override {
        return CPathObject::ComputeMove(entity, pathPoint, actions, arrived, aim);
    }
    void ConnectToGraph(Zelm::CSpatialGraph* graph) override { LinkTwoWay(graph); }

private:
    CDoor* m_door = nullptr;
};

// A jump only the Jumper makes: walk to A, turn toward B for a second, jump.
class CJumpPathObject : public CPathObjectClass<CJumpPathObject> {
public:
    static Zelm::CEntityClassInfo s_classInfo;
    static PathObjectList<CJumpPathObject> s_list;
    static constexpr float kTimeOut = 10.0f;
    static constexpr float kNear = 0.8f;
    static constexpr float kTurn = 1.0f;
    static constexpr float kFlight = 2.0f;

    CJumpPathObject(const char* name, void* helper) : CPathObjectClass(this, name, helper) {}

    bool Initialize(const Zelm::CConfigNode* node) override;
    void Update() override {}
    bool CanTraverse(Zelm::CEntity* traverser, Zelm::CGraphEdge* edge,
                     Zelm::CConstraint* constraint, float& cost) override;
    bool ComputeMove(Zelm::CEntity* entity, const Zelm::CVector3& pathPoint,
                     Zelm::CActionSet* actions, bool& arrived, Zelm::CVector3& aim) override;
    void ConnectToGraph(Zelm::CSpatialGraph* graph) override { LinkOneWay(graph); }

    const Zelm::CVector3& GetJumpDirection() const { return m_direction; }

private:
    float m_turnStart = 0.0f;
    float m_jumpTime = 0.0f;
    Zelm::CVector3 m_direction{0.0f, 0.0f, 1.0f};
    CJumpHelper* m_helper = nullptr;
};

// A laser barrier of one or two beams: wait at the entry until the beams have been off for a
// moment, then cross.
class CLaserPathObject : public CPathObjectClass<CLaserPathObject> {
public:
    static Zelm::CEntityClassInfo s_classInfo;
    static PathObjectList<CLaserPathObject> s_list;
    static constexpr float kNear = 0.7f;
    static constexpr float kOffTime = 0.33f;

    CLaserPathObject(const char* name, void* beam) : CPathObjectClass(this, name, beam) {}

    bool Initialize(const Zelm::CConfigNode* node) override;
    void Update() override {}
    bool CanTraverse(Zelm::CEntity*, Zelm::CGraphEdge*, Zelm::CConstraint*, float&) override {
        return true;
    }
    bool ComputeMove(Zelm::CEntity* entity, const Zelm::CVector3& pathPoint,
                     Zelm::CActionSet* actions, bool& arrived, Zelm::CVector3& aim) override;
    void ConnectToGraph(Zelm::CSpatialGraph* graph) override { LinkTwoWay(graph); }

    CLaserBeam* GetFirstBeam() const { return m_first; }
    CLaserBeam* GetSecondBeam() const { return m_second; }
    void SetSecondBeam(CLaserBeam* beam) { m_second = beam; }
    // The first beam's flag, or the second's when there is one.
    bool BeamsOn() const;

private:
    uint8_t m_beamsOn = 0;
    uint8_t m_entryAtA = 0;
    uint8_t m_justArrived = 0;
    float m_offSince = 0.0f;
    CLaserBeam* m_first = nullptr;
    CLaserBeam* m_second = nullptr;
};

// A lift: wait for the platform at the entry stop, board, ride, get off.
class CLiftPathObject : public CPathObjectClass<CLiftPathObject> {
public:
    static Zelm::CEntityClassInfo s_classInfo;
    static PathObjectList<CLiftPathObject> s_list;
    static constexpr float kNear = 0.7f;
    static constexpr float kTimeOut = 30.0f;
    static constexpr float kDrift = 0.84f; // standing still on the platform up to this far
    static constexpr float kStandHeight = 1.0f;

    CLiftPathObject(const char* name, void* lift) : CPathObjectClass(this, name, lift) {}

    bool Initialize(const Zelm::CConfigNode* node) override;
    void Update() override {}
    // While the lift's switch is off, nobody.
    bool CanTraverse(Zelm::CEntity* traverser, Zelm::CGraphEdge* edge,
                     Zelm::CConstraint* constraint, float& cost) override;
    bool ComputeMove(Zelm::CEntity* entity, const Zelm::CVector3& pathPoint,
                     Zelm::CActionSet* actions, bool& arrived, Zelm::CVector3& aim) override;
    void ConnectToGraph(Zelm::CSpatialGraph* graph) override { LinkTwoWay(graph); }

    uint8_t IsRecentring() const { return m_recentring; }

private:
    bool SwitchOff() const;

    uint8_t m_entryAtA = 0;
    int32_t m_lastState = 0;
    uint8_t m_firstWait = 0;
    uint8_t m_recentring = 0;
    CLift* m_lift = nullptr;
};

// A teleporter: walk onto the entry pad until the soldier stands at the exit.
class CTeleporterPathObject : public CPathObjectClass<CTeleporterPathObject> {
public:
    static Zelm::CEntityClassInfo s_classInfo;
    static PathObjectList<CTeleporterPathObject> s_list;
    static constexpr float kReach = 1.0f;

    CTeleporterPathObject(const char* name, void* teleporter)
        : CPathObjectClass(this, name, teleporter) {}

    bool Initialize(const Zelm::CConfigNode* node) override;
    void Update() override {}
    bool CanTraverse(Zelm::CEntity*, Zelm::CGraphEdge*, Zelm::CConstraint*, float&) override {
        return true;
    }
    bool ComputeMove(Zelm::CEntity* entity, const Zelm::CVector3& pathPoint,
                     Zelm::CActionSet* actions, bool& arrived, Zelm::CVector3& aim) override;
    void ConnectToGraph(Zelm::CSpatialGraph* graph) override { LinkOneWay(graph); }

private:
    CTeleporter* m_teleporter = nullptr;
};

// A physical crate: each period it links the edges its clump blocks, and works out for each of
// its six faces whether it can be pushed that way and where a soldier stands to push it. A
// crate that leaves its room goes back to its start.
class CPhysicsPathObject : public CPathObjectClass<CPhysicsPathObject, Zelm::CPathObject> {
public:
    static Zelm::CEntityClassInfo s_classInfo;
    static PathObjectList<CPhysicsPathObject> s_list;
    static constexpr const char* kTaskName = "CPhysicsPathObject::GetInput";
    static constexpr int kFaces = 6;
    static constexpr int kMaxBlockedEdges = 32;
    static constexpr float kReach2 = 50.0f; // squared: farther edge ends are never blocked
    static constexpr float kMessageTime = 5.0f;

    struct Face {
        Engine::V3 corners[4];
        Engine::V3 centre;
        Engine::V3 pushPosition;
    };

    CPhysicsPathObject(const char* name, void* clump) : CPathObjectClass(this, name, clump) {}

    bool Initialize(const Zelm::CConfigNode* node) override;
    // The room test, then at each period the faces and the blocked edges.
    void Update() override;
    // Only for a soldier whose brain lets it cross this crate.
    bool CanTraverse(Zelm::CEntity* traverser, Zelm::CGraphEdge* edge,
                     Zelm::CConstraint* constraint, float& cost) override;
    bool CanChangeSubgoal(Zelm::CEntity*, const Zelm::CVector3&, const Zelm::CVector3&) override {
        return false;
    }
    bool AllowReplan(Zelm::CEntity*) override { return true; }
    bool NeedsReplan(Zelm::CEntity*) override { return false; }
    // The edges are linked by Update.
    void ConnectToGraph(Zelm::CSpatialGraph*) override {}

    // The room test and reset alone; true when the crate was put back.
    bool CheckRoom();
    // The six faces' positions, pushability and free distances.
    void UpdateFaces();
    // Unlinks everything, then links the blocked edges of the graph.
    void UpdateBlockedEdges();
    bool IsEdgeBlocked(const Engine::V3& a, const Engine::V3& b) const;

    int GetPushableFaceCount() const;
    int GetPushableFace(int n) const;
    static int GetOppositeFace(int face);
    bool IsPushPositionFree(int face) const { return ValidFace(face) && m_pushFree[face]; }
    Engine::V3 GetPushPosition(int face) const;
    Engine::V3 GetFaceDirection(int face) const;
    bool IsPushable(int face) const { return ValidFace(face) && m_pushable[face]; }
    float GetFreeDistance(int face) const { return ValidFace(face) ? m_freeDistance[face] : 0.0f; }
    const Face& GetFace(int face) const { return m_faces[face]; }
    int GetBlockedEdgeCount() const { return m_blockedCount; }
    // Blocked edges that the linked-edge table had no room for at the last update.
    int GetRefusedEdgeCount() const { return m_refusedCount; }
    CGameClump* GetClump() const { return m_clump; }
    float GetLastReset() const { return m_lastReset; }

    // The reset message, for 5 s after a reset.
    void RenderMessage();
    // Which text RenderMessage shows now; null for none.
    const char* GetMessage() const;
    void RenderDebug();

    static int GetResetCount() { return s_resetCount; }
    static void SetResetCount(int count) { s_resetCount = count; }

private:
    static bool ValidFace(int face) { return face >= 0 && face < kFaces; }

    Face m_faces[kFaces];
    uint8_t m_pushable[kFaces] = {};
    uint8_t m_pushFree[kFaces] = {};
    float m_freeDistance[kFaces] = {};
    Engine::V3 m_normals[kFaces];
    Engine::V3 m_ups[kFaces];
    Engine::V3 m_sides[kFaces];
    CGameClump* m_clump = nullptr;
    Zelm::CSpatialGraph* m_graph = nullptr;
    int32_t m_task = -1;
    Engine::V3 m_blocked[kMaxBlockedEdges][2];
    int32_t m_blockedCount = 0;
    int32_t m_refusedCount = 0;
    uint8_t m_refusalReported = 0;
    Engine::V3 m_start;
    float m_lastReset = -10.0f;
    static int s_resetCount;
};
