#define A(x) x x x x x x x x x x
#define B(x) A(A(A(A(A(x)))))
void main(void)
{
  float f = B(1.0 +) 1.0;
  gl_FragColor = vec4(f);
}
