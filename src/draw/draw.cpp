/*
 * Defines three entry points with empty bodies; calling them changes nothing.
 */
#include "draw/draw.h"

void InitVertexBufferFunctions() {}
void InitVertexFormatFunctions() {}
void Vertex_SetCheckedHandlers(bool) {}
