// The constant buffer of the ray-tracing and developer views (612 bytes).
#define VE64_RAYTRACING_PARAMS                                                                                         \
    uniform RaytracingParams {                                                                                         \
        layout(row_major) mat4 view;                                                                                   \
        layout(row_major) mat4 viewI;                                                                                  \
        layout(row_major) mat4 projection;                                                                             \
        layout(row_major) mat4 projectionI;                                                                            \
        layout(row_major) mat4 viewProj;                                                                               \
        layout(row_major) mat4 prevViewProj;                                                                           \
        vec4 cameraU;                                                                                                  \
        vec4 cameraV;                                                                                                  \
        vec4 cameraW;                                                                                                  \
        vec4 viewport;                                                                                                 \
        vec4 resolution;                                                                                               \
        vec4 ambientBaseColor;                                                                                         \
        vec4 ambientNoGIColor;                                                                                         \
        vec4 eyeLightDiffuseColor;                                                                                     \
        vec4 eyeLightSpecularColor;                                                                                    \
        vec2 pixelJitter;                                                                                              \
        float fovRadians;                                                                                              \
        float nearDist;                                                                                                \
        float farDist;                                                                                                 \
        float giDiffuseStrength;                                                                                       \
        float giBackgroundStrength;                                                                                    \
        float motionBlurStrength;                                                                                      \
        float tonemapExposure;                                                                                         \
        float tonemapWhite;                                                                                            \
        float tonemapBlack;                                                                                            \
        uint diSamples;                                                                                                \
        uint giSamples;                                                                                                \
        uint diReproject;                                                                                              \
        uint giReproject;                                                                                              \
        uint binaryLockMask;                                                                                           \
        uint maxLights;                                                                                                \
        uint motionBlurSamples;                                                                                        \
        uint lightsCount;                                                                                              \
        uint interleavedRastersCount;                                                                                  \
        int visualizationMode;                                                                                         \
    }                                                                                                                  \
    RtParams;
