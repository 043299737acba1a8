// The span stages compiled for AVX2 (see d3d_span.cpp).
#define D3D_SPAN_ISA avx2
#define D3D_SPAN_AVX2 1
#include "d3d_span.cpp"
