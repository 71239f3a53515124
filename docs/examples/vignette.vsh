// Vertex stage: the engine's world-view-projection matrix (index 4 of
// tw_Matrices) places the vertex; colour and texture coordinates pass on.
struct VSIn {
    float4 pos : POSITION;
    float4 col : COLOR0;
    float2 uv : TEXCOORD0;
};
struct VSOut {
    float4 pos : POSITION;
    float4 col : COLOR0;
    float2 uv : TEXCOORD0;
};
uniform float4x4 tw_Matrices[5];

VSOut main(VSIn i) {
    VSOut o;
    o.pos = mul(tw_Matrices[4], float4(i.pos.xyz, 1.0));
    o.col = i.col;
    o.uv = i.uv;
    return o;
}
