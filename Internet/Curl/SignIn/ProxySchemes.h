// The sign-in schemes a proxy's refusal offers, and which of them the client
// can sign in with.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class ResponseHead;

// By name, as the refusal's Proxy-Authenticate headers give them, in their
// order.
std::vector<std::string> SchemesOfferedIn(const ResponseHead& head);

// Whether the client can sign in with the scheme named (in any case): Basic
// and Digest always; NTLM with libcurl's or through gss-ntlmssp; Negotiate
// where libcurl has GSS-API.
bool CanSignInWith(std::string_view scheme);

// The schemes the refusal offers, joined with ", ", when the client can
// sign in with none of them; empty otherwise, and when it names none.
std::string SchemesNoneOfWhichCanBeUsed(const ResponseHead& head);
