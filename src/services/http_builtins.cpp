// The HTTP built-ins of the File group: each returns the new request's id,
// or -1 when nothing started.

#include <cstring>
#include <string>
#include <string_view>

#include "ds/buffer.h"
#include "files/file_group.h"
#include "script/bind.h"
#include "services/http.h"

namespace {

// Case matters: "HTTP://" is refused.
bool WebUrl(const char* url) {
  const std::string_view u(url);
  return u.starts_with("http://") || u.starts_with("https://");
}

int32_t Started(const HTTP_REQ_CONTEXT* record) { return record ? record->id : -1; }

int32_t HttpGet(const char* url) {
  if (!WebUrl(url)) return -1;
  return Started(Http_Get(url, HttpResult_ToMap, nullptr, nullptr));
}

int32_t HttpPostString(const char* url, const char* body) {
  if (!WebUrl(url)) return -1;
  return Started(
      Http_Post(url, reinterpret_cast<const uint8_t*>(body), std::strlen(body), HttpResult_ToMap, nullptr, nullptr));
}

// The body is a text, or a buffer: the buffer's bytes up to its position are
// sent, and a buffer at position 0 sends nothing and takes the response. A
// call without a body starts nothing.
int32_t HttpRequest(const char* url, const char* method, arg::Rounded headerMap, const ScriptValue& body,
                    arg::Count count) {
  if (!WebUrl(url)) return -1;
  const std::string headers = Http_HeadersFromMap(headerMap);
  if (body.IsString()) {
    return Started(Http_Request(url, method, headers.c_str(), reinterpret_cast<const uint8_t*>(body.Text()),
                                std::strlen(body.Text()), HttpResult_ToMap, nullptr, nullptr));
  }
  if (!body.IsReal() || count < 4) return -1;
  const int bufferId = ReadRounded(body);
  IBuffer* buffer = Buffer_Get(bufferId);
  if (!buffer) return -1;
  if (buffer->Position() != 0) {
    return Started(Http_Request(url, method, headers.c_str(), buffer->Data(), size_t(buffer->Position()),
                                HttpResult_ToMap, nullptr, nullptr));
  }
  HTTP_REQ_CONTEXT_WORKER* r = Http_Request(url, method, headers.c_str(), nullptr, 0, HttpResult_ToBuffer, nullptr,
                                            nullptr);
  if (r) {
    r->buffer_id = bufferId;
    r->buffer_handle = Buffer_AddressHandle(bufferId);
  }
  return Started(r);
}

const NamedBuiltin kHttpBuiltins[] = {
    Bind<HttpPostString>("http_post_string"),
    Bind<HttpGet>("http_get"),
    Bind<HttpRequest>("http_request"),
};

std::span<const NamedBuiltin> HttpBuiltins() { return kHttpBuiltins; }

const BuiltinFamily kHttpFamily[] = {HttpBuiltins};

}  // namespace

void InitHttpFunctions() { BuiltinGroup_Register({Files_FileGroup().order, kHttpFamily}); }
