#include "base/host.h"

static HostInterface s_nullHost;
static HostInterface* s_host = &s_nullHost;

HostInterface& Host() { return *s_host; }

void SetHost(HostInterface* host) { s_host = host ? host : &s_nullHost; }
