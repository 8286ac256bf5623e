// Rim light: the edges of a surface, seen side-on, glow in the tint; the faces turned to the
// viewer keep a dim core colour. pulse (0 .. 1, e.g. the music's level) brightens both.
varying vec3 eye_normal;
varying vec3 eye_position;
void main(void)
{
  vec4 position = gl_ModelViewMatrix * gl_Vertex;
  eye_position = position.xyz / position.w;
  eye_normal = gl_NormalMatrix * gl_Normal;
  gl_Position = ftransform();
}
*****
uniform vec4 tint;
uniform vec4 core;
uniform float pulse;
varying vec3 eye_normal;
varying vec3 eye_position;
void main(void)
{
  vec3 n = normalize(eye_normal);
  vec3 v = normalize(-eye_position);
  float rim = pow(1.0 - abs(dot(n, v)), 2.2);
  float lift = 0.55 + 0.9 * clamp(pulse, 0.0, 1.5);
  vec3 colour = mix(core.rgb, tint.rgb, rim) * lift + tint.rgb * rim * rim * pulse;
  gl_FragColor = vec4(colour, mix(core.a, tint.a, rim));
}
