#pragma once
// The level's active objects as config.xml describes them: each reads the attributes of its own
// top-level element, by position.

#include "framework/app/XmlSectionReader.h"
#include "framework/level/Vec3.h"

#include <cstdint>

class CGameClump;

class CJumpHelper : public CXmlSectionReader {
public:
    bool StartElement(const char* name, const char** attributes) override;

    int32_t reserved = 0;
    Vec3 p1, p2;
};

class CBumper : public CXmlSectionReader {
public:
    bool StartElement(const char* name, const char** attributes) override;

    int32_t reserved = 0;
    Vec3 p1, p2;
};

class CTeleporter : public CXmlSectionReader {
public:
    bool StartElement(const char* name, const char** attributes) override;

    int32_t reserved = 0;
    Vec3 p1; // entry
    Vec3 p2; // exit
    int32_t firstUpdate = 1;
};

class CSwitch : public CXmlSectionReader {
public:
    static constexpr unsigned kNameSize = 128; // 127 characters and the terminator
    static constexpr unsigned kTextSize = 256;

    bool StartElement(const char* name, const char** attributes) override;

    int32_t reserved = 0;
    Vec3 position;
    Vec3 normal;
    bool on = true;
    float timer = 0.0f;
    char name[kNameSize] = {};
    char onText[kTextSize] = {};
    char offText[kTextSize] = {};
};

class CLaserBeam : public CXmlSectionReader {
public:
    bool StartElement(const char* name, const char** attributes) override;

    int32_t reserved = 0;
    Vec3 pw1, pw2;
    Vec3 p1, p2;
    float timeOn = 0.0f;
    float timeOff = 0.0f;
    float timer = 0.0f; // starts at "startTime"
    bool on = false;
};

class CLift : public CXmlSectionReader {
public:
    enum State { WaitingAtP1 = 0, WaitingAtP2 = 1, MovingToP1 = 2, MovingToP2 = 3 };
    static constexpr float kSpeed = 2.0f; // units per second

    bool StartElement(const char* name, const char** attributes) override;
    // The platform's velocity, which characters standing on it take: kSpeed along the direction
    // while moving toward p2, the other way toward p1, zero while waiting.
    void GetVelocity(Vec3* velocity) const;

    int32_t reserved = 0;
    Vec3 pw1, pw2;
    Vec3 p1, p2;
    Vec3 position;
    Vec3 direction;
    float timer = 0.0f;
    float waitAtP1 = 3.0f;
    float waitAtP2 = 3.0f;
    float travelLength = 0.0f;
    float travelled = 0.0f;
    int32_t state = MovingToP2;
    CGameClump* platformClump = nullptr;
    CSwitch* switchObject = nullptr;
};

class CDoor : public CXmlSectionReader {
public:
    bool StartElement(const char* name, const char** attributes) override;

    int32_t reserved = 0;
    Vec3 pw1, pw2;
    Vec3 position;
    int32_t axis = 0; // 0: leaves along z, 1: along x
    float width = 1.0f;
    float height = 2.0f;
    float depth = 0.1f;
    int32_t build = 1;
};
