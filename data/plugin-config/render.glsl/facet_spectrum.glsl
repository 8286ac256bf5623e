// Facets coloured by the way they face: neighbouring facets get neighbouring hues of a wheel
// that turns with shift, and the facets facing the light flash white, as strong as flash.
varying vec3 eye_normal;
void main(void)
{
  eye_normal = gl_NormalMatrix * gl_Normal;
  gl_Position = ftransform();
}
*****
uniform float shift;
uniform float flash;
varying vec3 eye_normal;
void main(void)
{
  vec3 n = normalize(eye_normal);
  float h = 0.22 * (n.x + n.y) + 0.12 * n.z + shift;
  vec3 hue = 0.5 + 0.5 * cos(6.2831853 * (vec3(h) + vec3(0.0, 0.33, 0.67)));
  float facing = max(dot(n, normalize(vec3(0.3, 0.5, 1.0))), 0.0);
  float sparkle = pow(facing, 12.0) * clamp(flash, 0.0, 2.0);
  gl_FragColor = vec4(hue * (0.35 + 0.65 * facing) + vec3(sparkle), 1.0);
}
