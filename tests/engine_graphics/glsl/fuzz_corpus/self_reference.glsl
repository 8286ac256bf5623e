#define f(x) f(x) g(x)
#define g(x) f(x)
#define h h
f(h) g(f(1
