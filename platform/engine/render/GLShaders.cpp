/*
 * Turns a shader kind into a linked GL program: one of three vertex sources is chosen, compiled
 * with the one shared fragment source and linked, and the uniform locations are then looked up and
 * handed back beside the program id. Position, UV and colour keep attribute locations 0, 2 and 3
 * in all the vertex sources, and each source writes the same three outputs, which is what lets
 * them share a fragment shader. A GL context must be current for any of this to run.
 */
#include "platform/engine/render/GLShaders.h"

#include <vector>

namespace Engine {

namespace {

// The starting colour is the vertex colour when prelit, otherwise black if lit and white if not,
// so an unlit, unmodulated draw comes out white. Light directions point away from the light, hence
// the negation. A zero-length normal receives ambient only. The clamp comes before the material
// colour: prelit 0.5 plus light 0.75 becomes 1.0, and a material of 0.5 then gives 0.5, not 0.625.
// uLightCount must stay within the 8 array entries.
const char* kLitVertex = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUV;
layout(location = 3) in vec4 aColour;
uniform mat4 uWorld;
uniform mat4 uView;
uniform mat4 uProj;
uniform mat3 uNormalMatrix;
uniform bool uLit;
uniform bool uPrelit;
uniform bool uModulate;
uniform vec3 uAmbient;
uniform int uLightCount;
uniform vec3 uLightDir[8];
uniform vec3 uLightColour[8];
uniform vec4 uMaterialColour;
uniform float uMatAmbient;
uniform float uMatDiffuse;
#ifdef SKINNED
// Bone i's matrix as three columns, each a row of its affine 3 x 4 form; uBoneCount in use.
layout(location = 4) in uvec4 aBones;
layout(location = 5) in vec4 aWeights;
uniform mat3x4 uBones[MAX_BONES];
uniform int uBoneCount;
#endif
out vec4 vColour;
flat out vec4 vFlatColour;
out vec2 vUV;
void main() {
#ifdef SKINNED
    // The weighted sum of the vertex's bones (out-of-range bones and zero weights skipped); a
    // vertex with no weight left stays with the world matrix. The sum's own 3 x 3 part turns
    // the normal.
    mat3x4 skin = mat3x4(0.0);
    float total = 0.0;
    for (int k = 0; k < 4; ++k) {
        int bone = int(aBones[k]);
        float w = aWeights[k];
        if (w != 0.0 && bone < uBoneCount) {
            skin += uBones[bone] * w;
            total += w;
        }
    }
    vec3 worldPos, m;
    if (total > 0.0) {
        worldPos = vec4(aPosition, 1.0) * skin;
        m = vec4(aNormal, 0.0) * skin;
    } else {
        worldPos = (uWorld * vec4(aPosition, 1.0)).xyz;
        m = uNormalMatrix * aNormal;
    }
    gl_Position = uProj * uView * vec4(worldPos, 1.0);
#else
    gl_Position = uProj * uView * uWorld * vec4(aPosition, 1.0);
    vec3 m = uNormalMatrix * aNormal;
#endif
    vec4 c = uPrelit ? aColour : vec4(vec3(uLit ? 0.0 : 1.0), 1.0);
    if (uLit) {
        float l = length(m);
        vec3 n = l > 0.0 ? m / l : vec3(0.0);
        vec3 light = uAmbient * uMatAmbient;
        for (int i = 0; i < uLightCount; ++i)
            light += uLightColour[i] * uMatDiffuse * max(dot(n, -uLightDir[i]), 0.0);
        c.rgb += light;
    }
    c = clamp(c, 0.0, 1.0);
    if (uModulate)
        c *= uMaterialColour;
    vColour = c;
    vFlatColour = c;
    vUV = aUV;
}
)";

// The colour goes out twice, interpolated and flat, because the fragment shader chooses between
// them per draw.
const char* kUnlitVertex = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 2) in vec2 aUV;
layout(location = 3) in vec4 aColour;
uniform mat4 uWorld;
uniform mat4 uView;
uniform mat4 uProj;
out vec4 vColour;
flat out vec4 vFlatColour;
out vec2 vUV;
void main() {
    gl_Position = uProj * uView * uWorld * vec4(aPosition, 1.0);
    vColour = aColour;
    vFlatColour = aColour;
    vUV = aUV;
}
)";

// Raster pixels (centres on whole numbers, y down) and depth 0 .. 1 to clip space.
const char* kScreenVertex = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 2) in vec2 aUV;
layout(location = 3) in vec4 aColour;
uniform vec2 uRaster;
out vec4 vColour;
flat out vec4 vFlatColour;
out vec2 vUV;
void main() {
    gl_Position = vec4((aPosition.x + 0.5) * 2.0 / uRaster.x - 1.0,
                       1.0 - (aPosition.y + 0.5) * 2.0 / uRaster.y,
                       aPosition.z * 2.0 - 1.0, 1.0);
    vColour = aColour;
    vFlatColour = aColour;
    vUV = aUV;
}
)";

// With uFlat set, the whole primitive takes the colour of its provoking vertex. The texture
// multiplies alpha as well as colour.
const char* kFragment = R"(#version 330 core
in vec4 vColour;
flat in vec4 vFlatColour;
in vec2 vUV;
uniform bool uTextured;
uniform bool uFlat;
uniform sampler2D uTexture;
out vec4 oColour;
void main() {
    vec4 c = uFlat ? vFlatColour : vColour;
    if (uTextured)
        c *= texture(uTexture, vUV);
    oColour = c;
}
)";

// Returns a shader the caller must delete, or 0 with the reason in *error, which therefore has to
// point to a string.
GLuint Compile(GLenum type, const char* source, std::string* error) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint ok = GL_FALSE;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE)
        return s;
    GLint len = 0;
    glGetShaderiv(s, GL_INFO_LOG_LENGTH, &len);
    // The reported length counts the terminator. A length of 0 still gets one zero byte, so the
    // log reads as an empty string.
    std::vector<char> log(size_t(len > 0 ? len : 1), '\0');
    glGetShaderInfoLog(s, GLsizei(log.size()), nullptr, log.data());
    *error = std::string("shader compile failed: ") + log.data();
    glDeleteShader(s);
    return 0;
}

} // namespace

// On success the caller owns the program in *out; on failure *out is left untouched and the GL
// objects made so far are deleted. Any kind other than the lit and unlit ones gets the screen
// source.
bool BuildShaderProgram(ShaderKind kind, ShaderProgram* out, std::string* error) {
    const char* vertex = kind == ShaderKind::Lit || kind == ShaderKind::LitSkinned ? kLitVertex
                         : kind == ShaderKind::Unlit                                ? kUnlitVertex
                                                                                    : kScreenVertex;
    // The skinned variant: the lit source with its skinning switched on, after the version line.
    std::string source = vertex;
    if (kind == ShaderKind::LitSkinned) {
        // GLSL wants #version ahead of everything else, so the defines go in just past the first
        // newline: it sits at index 17, making the insertion point 18. MAX_BONES sizes the uBones
        // array, tying the shader to the C++ limit.
        const size_t line = source.find('\n') + 1;
        source.insert(line, "#define SKINNED\n#define MAX_BONES " +
                                std::to_string(kMaxSkinBones) + "\n");
    }
    GLuint vs = Compile(GL_VERTEX_SHADER, source.c_str(), error);
    if (!vs)
        return false;
    GLuint fs = Compile(GL_FRAGMENT_SHADER, kFragment, error);
    if (!fs) {
        // The vertex shader has already compiled and nothing else holds it yet.
        glDeleteShader(vs);
        return false;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glLinkProgram(p);
    // Deleting an attached shader only marks it; GL frees it when the program itself is deleted,
    // so the program is now the sole thing to clean up.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        GLint len = 0;
        glGetProgramiv(p, GL_INFO_LOG_LENGTH, &len);
        std::vector<char> log(size_t(len > 0 ? len : 1), '\0');
        glGetProgramInfoLog(p, GLsizei(log.size()), nullptr, log.data());
        *error = std::string("shader link failed: ") + log.data();
        glDeleteProgram(p);
        return false;
    }
    ShaderProgram r;
    r.id = p;
    // A name the linked program doesn't use gives -1, which glUniform calls silently ignore. That
    // lets one struct serve all kinds, such as the screen program, which has no uWorld.
    r.world = glGetUniformLocation(p, "uWorld");
    r.view = glGetUniformLocation(p, "uView");
    r.proj = glGetUniformLocation(p, "uProj");
    r.normalMatrix = glGetUniformLocation(p, "uNormalMatrix");
    r.lit = glGetUniformLocation(p, "uLit");
    r.prelit = glGetUniformLocation(p, "uPrelit");
    r.modulate = glGetUniformLocation(p, "uModulate");
    r.ambient = glGetUniformLocation(p, "uAmbient");
    r.lightCount = glGetUniformLocation(p, "uLightCount");
    // For an array this is the location of element 0, from which several elements can be uploaded
    // in one call.
    r.lightDir = glGetUniformLocation(p, "uLightDir");
    r.lightColour = glGetUniformLocation(p, "uLightColour");
    r.materialColour = glGetUniformLocation(p, "uMaterialColour");
    r.matAmbient = glGetUniformLocation(p, "uMatAmbient");
    r.matDiffuse = glGetUniformLocation(p, "uMatDiffuse");
    r.raster = glGetUniformLocation(p, "uRaster");
    r.textured = glGetUniformLocation(p, "uTextured");
    r.flat = glGetUniformLocation(p, "uFlat");
    r.texture = glGetUniformLocation(p, "uTexture");
    r.bones = glGetUniformLocation(p, "uBones");
    r.boneCount = glGetUniformLocation(p, "uBoneCount");
    // glUniform acts on the program in use, so it must be bound first. The sampler's unit 0 is
    // stored in the program and survives later binds. Afterwards no program is in use, whatever
    // was bound before, so callers must bind theirs again.
    glUseProgram(p);
    glUniform1i(r.texture, 0);
    glUseProgram(0);
    *out = r;
    return true;
}

} // namespace Engine
