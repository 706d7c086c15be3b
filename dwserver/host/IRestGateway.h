#pragma once
// How the HTTP thread hands a REST request to the service loop without waiting for it.
#include "dwserver/host/RestCall.h"

class IRestGateway {
public:
    virtual ~IRestGateway() = default;
    // Any thread; done is called once, on the service loop, when the request is answered.
    virtual void PostRequest(RestCall call, RestCompletion done) = 0;
};
