#!/usr/bin/env python3
"""squid's NTLM helper for the tests: Samba's ntlm_auth, with the command
line given, checks the password; this filter in front of it refuses every
answer that is not NTLMv2, which ntlm_auth takes too when it checks against
a password of its own rather than a domain's.

squid speaks the squid-2.5-ntlmssp protocol on standard input and output:
"YR <negotiate>" is answered "TT <challenge>", "KK <authenticate>" with
"AF <user>" or "NA <reason>".
"""

import base64
import binascii
import struct
import subprocess
import sys

# An NTLMv1 answer is 24 bytes; an NTLMv2 one holds a 16-byte proof, the
# client's blob and the server's target information.
NTLMV1_ANSWER_SIZE = 24


def nt_answer_size(message):
    """The NtChallengeResponse's length in an AUTHENTICATE message; None
    when the message is not one."""
    try:
        raw = base64.b64decode(message, validate=True)
    except binascii.Error:
        return None
    if len(raw) < 22 or not raw.startswith(b"NTLMSSP\0") or raw[8] != 3:
        return None
    return struct.unpack_from("<H", raw, 20)[0]


def main():
    helper = subprocess.Popen(sys.argv[1:], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              text=True, bufsize=1)
    for line in sys.stdin:
        helper.stdin.write(line)
        helper.stdin.flush()
        answer = helper.stdout.readline()
        if not answer:
            break
        words = line.split()
        if len(words) == 2 and words[0] == "KK" and answer.startswith("AF "):
            size = nt_answer_size(words[1])
            if size is None or size <= NTLMV1_ANSWER_SIZE:
                answer = "NA NTLMv2 only\n"
        sys.stdout.write(answer)
        sys.stdout.flush()
    helper.stdin.close()
    helper.wait()


if __name__ == "__main__":
    main()
