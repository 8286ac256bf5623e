#include "render_opengl_test.h"
