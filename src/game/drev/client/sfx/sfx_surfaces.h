#pragma once
// The surface id of a segment hit as the client sees it: the hit polygon's surface through
// the engine client, else the hit object's (the top byte of its user flags with bit 0x1000,
// 2 when that byte is empty; a liquid container is 201).
#include "ikr_client.h"

int32_t SurfaceOfHit(IKRClient* client, const IntersectInfo& info);
