// Moves, direct-move tests and steering of the path finder: how an aim point becomes a move,
// and a move the actions of the own action set.
#include "zelm/core/Actions.h"
#include "zelm/core/AiWorld.h"
#include "zelm/core/Attributes.h"
#include "zelm/core/Entity.h"
#include "zelm/core/Library.h"
#include "zelm/core/PoolList.h"
#include "zelm/core/TimeManager.h"
#include "zelm/navigation/FindNearestData.h"
#include "zelm/navigation/PathFinder.h"
#include "zelm/navigation/SpatialGraph.h"
#include "zelm/navigation/VertexSearch.h"

#include <cmath>
#include <initializer_list>

namespace Zelm {

namespace {

constexpr float kRadToDeg = 57.29577951308232f;

// The unit vector along v, or false for a zero (or not finite) vector.
bool Unit(const CVector3& v, CVector3& out) {
    float length = Length(v);
    // The negated comparison also rejects a NaN length. On failure out is left untouched, so
    // callers preset it to the value they want to fall back on.
    if (!(length > 0.0f) || !std::isfinite(length))
        return false;
    out = CVector3(v.x / length, v.y / length, v.z / length);
    return true;
}

// One fold into [-180, 180].
float Fold(float angle) {
    // A single fold is enough for the difference of two angles that each lie in [-180, 180]: 170 -
    // (-170) = 340 becomes -20, the short way round.
    if (angle > 180.0f)
        return angle - 360.0f;
    if (angle < -180.0f)
        return angle + 360.0f;
    return angle;
}

} // namespace

// ---- Find-vertex policies

CGraphVertex* CPathFinder::NearestVertex(CPathFinder* f, const CVector3& position,
                                         bool needsLeaving, bool needsArriving) {
    return f->m_graph ? FindNearestVertex(f->m_graph, position, needsLeaving, needsArriving)
                      : nullptr;
}

CGraphVertex* CPathFinder::LocallyVisibleVertex(CPathFinder* f, const CVector3& position,
                                                bool needsLeaving, bool needsArriving) {
    return f->m_graph ? FindLocallyVisibleVertex(f->m_graph, position, f->m_entity,
                                                 f->m_maxDeltaHeight, needsLeaving, needsArriving)
                      : nullptr;
}

CGraphVertex* CPathFinder::NearestVertexOpt(CPathFinder* f, const CVector3& position,
                                            bool needsLeaving, bool needsArriving) {
    // Depends on the nearest-vertex data rather than on the graph pointer, and finds no vertex
    // while that data is absent.
    return f->m_nearestData ? FindNearestVertexOpt(position, f->m_entity, f->m_maxDeltaHeight,
                                                   f->m_nearestData, needsLeaving, needsArriving)
                            : nullptr;
}

// ---- Can-go policies

bool CPathFinder::AlwaysGo(CPathFinder*, const CVector3&) {
    return true;
}

bool CPathFinder::VisibleGo(CPathFinder* f, const CVector3& point) {
    return TestPassability(f->m_position, point, f->m_entity, 2, f->Width());
}

bool CPathFinder::VisibleWithoutHoleGo(CPathFinder* f, const CVector3& point) {
    // The order matters for cost: the ground probes run only once the straight way has passed the
    // passability test.
    return VisibleGo(f, point) && !f->DetectHole(point);
}

// True means the way may be taken. Ground is probed only when the entity has strayed from the
// current path edge; the final goal and a point index without a preceding path point pass at once.
bool CPathFinder::HoleCheck(CPathFinder* f, const CVector3& point) {
    const CPathBuffer& path = f->m_path;
    const int32_t index = f->m_pointIndex;
    if (f->m_subGoal == f->m_goal || index < 1 || index >= path.count)
        return true;
    const CVector3& a = path.positions[index - 1];
    const CVector3& b = path.positions[index];
    const CVector3 s = b - a;
    const CGraphEdge* edge =
        f->m_graph ? f->m_graph->GetEdge(path.edgeIndices[index - 1]) : nullptr;
    const float length = edge ? edge->data.length : Length(s);
    if (length != 0.0f) {
        const CVector3 r = f->m_position - a;
        // Projects the position onto the edge from a to b. With a 10 long edge along x and the
        // entity at (4, 0, 0.5) from a, along is 4 and lateral is 5 / 10 = 0.5, which is under the
        // default edge distance of 1, so no probe is made.
        const float along = DotProduct(r, s) / length;
        const float lateral = std::fabs(CrossProduct(s, r).y) / length;
        if (along >= -f->m_distStop && along <= length && lateral < f->m_holeDistToEdge)
            return true;
    }
    const bool hole = f->DetectHole(point);
    if (hole)
        f->m_subgoalCountdown = 2;
    return !hole;
}

bool CPathFinder::DetectHole(const CVector3& point) {
    // Horizontal perpendicular to the way. It is zero when the point lies straight above, below or
    // at the position; there is then no side to probe and no hole is reported.
    CVector3 side = CrossProduct(point - m_position, kUpVector);
    const float sideLength = Length(side);
    if (sideLength == 0.0f)
        return false;
    side = ((Width() * m_widthRatio) / sideLength) * side;
    const float u = OneMeter();
    const CEntityHeight* height =
        m_entity
            ? static_cast<const CEntityHeight*>(m_entity->GetAttribute(&CEntityHeight::s_classInfo))
            : nullptr;
    // Half the entity's height, or one meter without a height attribute, is added to every probe
    // depth. With a height of 2 and a hole height of 0.5 the first probes reach 1.5 down.
    const float h = height ? height->value * 0.5f : u;
    const LibraryParameters& host = GetLibraryParameters();
    if (!host.isSegmentFree)
        return false;
    // A downward segment that hits nothing means there is no ground within that depth.
    auto groundMissing = [&](const CVector3& p, float depth) {
        return host.isSegmentFree(p, p - CVector3(0.0f, depth, 0.0f), m_entity, 1);
    };
    for (float sign : {1.0f, -1.0f}) {
        const CVector3 offset = sign * side;
        const CVector3 a = m_position + offset;
        const CVector3 b = point + offset;
        const float length = Length(b - a);
        if (length == 0.0f)
            return false;
        const CVector3 n = (1.0f / length) * (b - a);
        for (float t : {0.0f, u}) {
            if (t > length)
                return false;
            if (groundMissing(a + t * n, m_holeHeight + h))
                return true;
        }
        const float t = 2.0f * u;
        if (t > length)
            return false;
        // Halfway between two meters out and the end of the way: for a length of 10 meters that is
        // 2 + 8 / 2 = 6. This probe tolerates a drop 1.2 times the hole height, a little more than
        // the near ones.
        const CVector3 middle = a + (t + (length - t) * 0.5f) * n;
        if (groundMissing(middle, 1.2f * m_holeHeight + h))
            return true;
    }
    return false;
}

// ---- Move policies

bool CPathFinder::VisibleMove(CPathFinder* f, PathMove& move, const CVector3& aim) {
    const CVector3 d = aim - f->m_position;
    const float distance = Length(d);
    CVector3 direction;
    if (!Unit(d, direction)) {
        // Already at the aim: keep the heading, stand still.
        move.speed = 0.0f;
        return true;
    }
    // Flattened after normalizing, so the vector is shorter than 1 when the aim is higher or
    // lower. Speed is carried separately, and the rotate branch of ApplyMove normalizes the
    // heading again.
    direction.y = 0.0f;
    move.direction = direction;
    // Exact equality tells the final goal from a sub-goal. With the default distances, an aim 2
    // away is approached at half speed if it is the goal (limit 3) and at full speed otherwise
    // (limit 1).
    const float slowDown = aim == f->m_goal ? f->m_distGoalSlowDown : f->m_distSlowDown;
    move.speed = distance <= slowDown ? 0.5f * f->MaxSpeed() : f->MaxSpeed();
    return true;
}

// Steers for one of two points to either side of the line to the aim: 5 meters ahead and, on level
// ground, about 1.67 meters sideways, roughly 18 degrees off the line.
bool CPathFinder::InvisibleMove(CPathFinder* f, PathMove& move, const CVector3& aim) {
    CVector3 n;
    if (!Unit(aim - f->m_position, n)) {
        move.speed = 0.0f;
        return true;
    }
    const float reach = 5.0f * f->OneMeter();
    const CVector3 ahead = f->m_position + reach * n;
    const CVector3 side = CrossProduct(n, kUpVector);
    const CVector3 p1 = ahead + (reach * 0.33333334f) * side;
    const CVector3 p2 = ahead - (reach * 0.33333334f) * side;
    const LibraryParameters& host = GetLibraryParameters();
    CVector3 target = p1;
    if (host.rayCast) {
        CRayCastResult toP1, toP2;
        host.rayCast(f->m_position, p1, f->m_entity, toP1, 2);
        // A fraction of 1 counts as a free ray, so the second ray is cast only if the first is
        // blocked. If both are blocked the larger fraction wins and a tie goes to p2: 0.4 against
        // 0.7 picks p2. Without a ray cast function p1 stands.
        if (toP1.fraction != 1.0f) {
            host.rayCast(f->m_position, p2, f->m_entity, toP2, 2);
            target = toP2.fraction == 1.0f || toP1.fraction <= toP2.fraction ? p2 : p1;
        }
    }
    CVector3 direction;
    if (Unit(target - f->m_position, direction))
        move.direction = direction;
    move.speed = f->MaxSpeed();
    return true;
}

// Stops by making the current position the sub-goal. The replan is only requested here; no search
// runs inside this call.
bool CPathFinder::StopAndRelaunchPath(CPathFinder* f, PathMove& move, const CVector3&) {
    move.speed = 0.0f;
    f->m_subGoal = f->m_position;
    f->RequestReplan();
    return true;
}

// Keeps avoiding for a delay after the last obstacle was seen, which prevents flipping between
// avoidance and the direct move. If the last one was seen at 10.0 with a delay of 0.4, the first
// call after 10.4 still avoids but clears the flag, and the next clear call uses VisibleMove.
bool CPathFinder::VisibleAvoidDynMove(CPathFinder* f, PathMove& move, const CVector3& aim) {
    f->ScanObstacles(aim);
    const float now = GetFrameStartTime();
    if (f->m_obstacleFound) {
        f->ComputeAvoidanceDirection(aim);
        f->AvoidanceMove(move);
        f->m_avoidanceEnd = now + f->m_dynDelay;
        f->m_avoiding = true;
    } else if (!f->m_avoiding) {
        VisibleMove(f, move, aim);
    } else {
        f->AvoidanceMove(move);
        if (f->m_avoidanceEnd < now)
            f->m_avoiding = false;
    }
    return true;
}

// Collects entities whose predicted paths come too close to this one before it reaches the aim.
// Both bodies are assumed to keep their present speed and direction.
void CPathFinder::ScanObstacles(const CVector3& aim) {
    if (!m_entity)
        return;
    m_obstacleFound = false;
    m_obstacleCount = 0;
    const CAiWorld* world = m_entity->GetWorld();
    const CPoolList* pool = world ? world->GetEntityPool() : nullptr;
    if (!pool)
        return;
    const float w = Width();
    const CVector3& own = m_entity->GetPosition();
    const CVector3& ownDirection = m_entity->GetDirection();
    const float ownSpeed = m_entity->GetSpeed();
    // Time to reach the aim at the present speed. Conflicts later than this are ignored; a
    // standing entity gets a large value, so that limit hardly matters.
    const float toAim = ownSpeed != 0.0f ? Length(aim - own) / ownSpeed : 10000.0f;
    for (CPoolListIterator it = pool->Begin(); !it.AtEnd(); it.Next()) {
        CEntity* other = static_cast<CEntity*>(it.Value());
        if (!other || other == m_entity || !(other->GetClassMask() & s_classInfo.classBit))
            continue;
        // Entities without a width cannot be measured: they are not obstacles.
        const CEntityWidth* otherWidth =
            static_cast<const CEntityWidth*>(other->GetAttribute(&CEntityWidth::s_classInfo));
        if (!otherWidth)
            continue;
        const CVector3 d = other->GetPosition() - own;
        const float d2 = d.SquaredLength();
        // Compares squares to limit the scan to five own widths without a square root.
        if (d2 > 25.0f * w * w)
            continue;
        CVector3 dn(0.0f, 0.0f, 0.0f);
        Unit(d, dn);
        // Keeps only entities in front. One at exactly the same position leaves dn zero and is
        // skipped too.
        if (!(DotProduct(dn, ownDirection) > 0.0f))
            continue;
        const CVector3& p = d;
        const CVector3 v = other->GetSpeed() * other->GetDirection() - ownSpeed * ownDirection;
        const float r = 1.5f * (w + otherWidth->value) / 2.0f;
        // Solves |p + v * t| = r for the relative position p and velocity v. For a gap of 4, a
        // closing speed of 2 and two widths of 1, r is 1.5, so a = 4, b = -16, c = 13.75 and the
        // roots are 1.25 and 2.75.
        const float a = v.SquaredLength();
        const float b = 2.0f * DotProduct(p, v);
        const float c = p.SquaredLength() - r * r;
        float t1, t2;
        if (a != 0.0f) {
            const float disc = b * b - 4.0f * a * c;
            // No real root means that the two never come as close as r.
            if (disc < 0.0f)
                continue;
            const float root = std::sqrt(disc);
            t1 = (root - b) / (2.0f * a);
            t2 = (-b - root) / (2.0f * a);
        } else {
            // Without relative motion b is zero as well, and the gap never changes.
            if (b == 0.0f)
                continue;
            t1 = t2 = -c / b;
        }
        // The smaller root is the moment the gap first shrinks to r. It is negative when that
        // moment has passed, and the default minimum trigger of -1 still accepts recent ones.
        const float t = t1 < t2 ? t1 : t2;
        if (!(t < m_timeMaxTrigger && t < toAim && t > m_timeMinTrigger))
            continue;
        // The obstacle array is full; further entities are not examined.
        if (m_obstacleCount >= kMaxObstacles)
            break;
        m_obstacles[m_obstacleCount++] = other;
        if (t < 1000000.0f)
            m_obstacleFound = true;
    }
}

void CPathFinder::ComputeAvoidanceDirection(const CVector3& aim) {
    const CVector3& own = m_entity->GetPosition();
    CVector3 sum(0.0f, 0.0f, 0.0f);
    for (int32_t i = 0; i < m_obstacleCount; ++i)
        sum = sum + (own - m_obstacles[i]->GetPosition());
    CVector3 away(0.0f, 0.0f, 0.0f), toAim(0.0f, 0.0f, 0.0f);
    if (m_obstacleCount > 0)
        Unit((1.0f / static_cast<float>(m_obstacleCount)) * sum, away);
    Unit(aim - own, toAim);
    // Chooses the side of the line to the aim that leads away from the obstacles. With the aim
    // along +z and away along +x, s is 1 and q is +x. An obstacle dead ahead gives 0, which also
    // selects 1.
    const float s = CrossProduct(toAim, away).y < 0.0f ? -1.0f : 1.0f;
    const CVector3 q = s * CrossProduct(kUpVector, toAim);
    const float k = m_dynRatio;
    CVector3 direction;
    // The ratio weighs the aim against the sidestep: 1 heads straight for the aim, 0 goes fully
    // sideways and the default 0.5 lies midway. If the blend cancels out, the previous avoidance
    // direction stays.
    if (Unit((1.0f - k) * q + k * toAim, direction))
        m_avoidanceDirection = direction;
}

void CPathFinder::AvoidanceMove(PathMove& move) const {
    const CVector3& own = m_entity->GetDirection();
    // For unit vectors 0.7 is about 45 degrees. Beyond that the entity turns in stages, heading
    // for the middle between its facing and the avoidance direction at half speed.
    if (DotProduct(own, m_avoidanceDirection) > 0.7f) {
        move.direction = m_avoidanceDirection;
        move.speed = MaxSpeed();
    } else {
        move.direction = 0.5f * (m_avoidanceDirection + own);
        move.speed = 0.5f * MaxSpeed();
    }
}

// ---- Applying a move

bool CPathFinder::ApplyMove(PathMove& move) {
    if (!m_entity)
        return false;
    if (m_searchPending) {
        if (m_acceleration)
            m_acceleration->isSet = true;
        else if (m_speed)
            m_speed->isSet = true;
        if (m_rotate)
            m_rotate->isSet = true;
        else if (m_steering)
            m_steering->isSet = true;
    }
    const float yaw = m_entity->GetOrientation().y;
    // Steering takes precedence over rotation, and further down acceleration over speed.
    if (m_steering) {
        float difference = 0.0f;
        if (move.direction.SquaredLength() > 0.0f)
            difference = Fold(DirectionToAngles(move.direction).y - yaw);
        // Steering is a share of the largest turn: with a limit of 45, a difference of 30 gives
        // 0.67, and anything from 45 up saturates at 1 or -1.
        if (std::fabs(difference) < m_maxDeltaAngle)
            m_steering->Set(difference / m_maxDeltaAngle);
        else
            m_steering->Set(difference > 0.0f ? 1.0f : -1.0f);
    } else if (m_rotate) {
        const CVector3& facing = m_entity->GetDirection();
        CVector3 h(0.0f, 0.0f, 0.0f);
        float angle = 0.0f;
        // A zero or purely vertical direction has no heading; the angle then stays 0 and the
        // entity keeps its yaw.
        if (Unit(CVector3(move.direction.x, 0.0f, move.direction.z), h)) {
            const float c = DotProduct(h, facing);
            // Rounding can push the cosine slightly past 1 or -1, where acos would return NaN.
            angle = c >= 1.0f ? 0.0f : c <= -1.0f ? 180.0f : std::acos(c) * kRadToDeg;
            // The arc cosine has no sign, so the horizontal cross product supplies it: facing +z,
            // a heading of +x gives 90 and -x gives -90.
            if (h.x * facing.z - h.z * facing.x <= 0.0f)
                angle = -angle;
        }
        if (std::fabs(angle) < m_maxDeltaAngle || angle == 0.0f) {
            // No turn needed also when "MaxDeltaAngle" is 0: never 0 / 0.
            m_rotate->Set(Fold(yaw + angle));
        } else {
            // Sharp turns are spread over several calls and slowed down: a turn of 90 with a limit
            // of 45 halves the speed. The caller sees the reduced speed, since move is a
            // reference.
            move.speed *= m_maxDeltaAngle / std::fabs(angle);
            m_rotate->Set(angle > 0.0f ? yaw + m_maxDeltaAngle : yaw - m_maxDeltaAngle);
        }
    } else {
        return false;
    }
    // Acceleration carries only the sign of the speed error: 1 to speed up, -1 to slow down, 0
    // when the speeds are equal.
    if (m_acceleration) {
        const float current = m_entity->GetSpeed();
        m_acceleration->Set(move.speed > current ? 1.0f : move.speed < current ? -1.0f : 0.0f);
        return true;
    }
    if (m_speed) {
        m_speed->Set(move.speed);
        return true;
    }
    return false;
}

} // namespace Zelm
