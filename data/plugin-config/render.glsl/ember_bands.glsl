// Glowing bands that run up a surface in its object space: height bands scroll with phase and
// widen with heat; the colour runs from a deep red through orange to white-hot. fade (0 .. 1)
// takes the light away again, for reflections and the like.
varying float height;
varying vec3 eye_normal;
void main(void)
{
  height = gl_Vertex.y + 0.35 * gl_Vertex.x;
  eye_normal = gl_NormalMatrix * gl_Normal;
  gl_Position = ftransform();
}
*****
uniform float phase;
uniform float heat;
uniform float fade;
varying float height;
varying vec3 eye_normal;
void main(void)
{
  float band = 0.5 + 0.5 * sin(10.0 * height - 6.2831853 * phase);
  float glow = pow(band, 6.0 - 4.0 * clamp(heat, 0.0, 1.0));
  vec3 ember = mix(vec3(0.35, 0.02, 0.05), vec3(1.0, 0.55, 0.1), glow);
  ember = mix(ember, vec3(1.0, 0.95, 0.8), glow * glow * clamp(heat, 0.0, 1.0));
  float edge = 1.0 - abs(normalize(eye_normal).z);
  float keep = 1.0 - clamp(fade, 0.0, 1.0);
  gl_FragColor = vec4(ember * (0.6 + 0.6 * edge) * keep, (0.5 + 0.5 * glow) * keep);
}
