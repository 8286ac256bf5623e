#version 120
#ifdef GL_ES
precision mediump float;
#else
#define lowp
#endif
#if __VERSION__ >= 130
#define T texture
#elif 1
#define T texture2D
#endif
uniform sampler2D t; /* a comment */
varying vec2 uv; // line
#define MIX(a, b) mix((a), (b), 0.5)
void main() { gl_FragColor = MIX(T(t, uv), vec4(1.0)); }
