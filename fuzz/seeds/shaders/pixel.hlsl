uniform sampler2D tw_BaseTexture;
uniform float4 colour;
uniform int mode;
float4 main(float4 col : COLOR0, float2 uv : TEXCOORD0) : COLOR0 {
  float4 c = tex2D(tw_BaseTexture, uv) * col;
  for (int i = 0; i < 4; ++i) c.r += colour[i];
  if (mode == 1) c = c.bgra;
  return c;
}
