#!/usr/bin/env python3
"""Signs an executable for the update manifest.

sign_update.py KEY FILE
sign_update.py --check KEY

KEY is the PEM private key of the release key (ECDSA P-256). Prints the
signature as the manifest's "windows_signature" carries it: r || s, 32 bytes
each, big-endian, in standard base64 with padding (88 characters).

The ECDSA input is the SHA-256 of FILE, so this is the ordinary
ecdsa-with-SHA256 signature of the file that `openssl dgst -sha256 -sign`
makes, only re-encoded from DER; Zemvo verifies it with BCryptVerifySignature
over the digest of the bytes it downloaded. The signature is checked with
`openssl dgst -verify` before it is printed. With --check, only says (by its
exit code and a message) whether KEY is a P-256 private key openssl can read.

The key is only ever handed to openssl by its path: nothing of it is read,
printed or written here.
"""

import base64
import os
import subprocess
import sys
import tempfile

# The DER of a P-256 SubjectPublicKeyInfo up to the uncompressed point.
P256_SPKI_PREFIX = bytes.fromhex("3059301306072a8648ce3d020106082a8648ce3d030107034200" "04")


def openssl(*args, data=None):
    result = subprocess.run(["openssl", *args], input=data, capture_output=True)
    if result.returncode != 0:
        # openssl's own message names the file and the fault, never the key's content.
        sys.exit(f"sign_update.py: openssl {args[0]} failed: {result.stderr.decode(errors='replace').strip()}")
    return result.stdout


def readDerInteger(der, at):
    if der[at] != 0x02 or der[at + 1] > 33:
        raise ValueError("not a DER INTEGER")
    length = der[at + 1]
    value = int.from_bytes(der[at + 2 : at + 2 + length], "big")
    return value, at + 2 + length


def rawSignature(der):
    """r || s of a DER ECDSA-Sig-Value (SEQUENCE of two INTEGERs)."""
    if len(der) < 8 or der[0] != 0x30 or der[1] != len(der) - 2:
        raise ValueError("not a DER ECDSA signature")
    r, at = readDerInteger(der, 2)
    s, at = readDerInteger(der, at)
    if at != len(der):
        raise ValueError("bytes after the signature")
    return r.to_bytes(32, "big") + s.to_bytes(32, "big")


def publicKey(key):
    """The DER public key of the P-256 private key KEY; exits on any other key."""
    public = openssl("pkey", "-in", key, "-pubout", "-outform", "DER")
    if len(public) != len(P256_SPKI_PREFIX) + 64 or not public.startswith(P256_SPKI_PREFIX):
        sys.exit(f"sign_update.py: {key} is not an ECDSA P-256 key")
    return public


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        publicKey(sys.argv[2])
        return
    if len(sys.argv) != 3:
        sys.exit("usage: sign_update.py KEY FILE | sign_update.py --check KEY")
    key, path = sys.argv[1], sys.argv[2]
    public = publicKey(key)
    der = openssl("dgst", "-sha256", "-sign", key, "-binary", path)
    raw = rawSignature(der)
    with tempfile.TemporaryDirectory() as scratch:
        publicFile = os.path.join(scratch, "public.der")
        signatureFile = os.path.join(scratch, "signature.der")
        with open(publicFile, "wb") as f:
            f.write(public)
        with open(signatureFile, "wb") as f:
            f.write(der)
        openssl("dgst", "-sha256", "-verify", publicFile, "-keyform", "DER", "-signature", signatureFile, path)
    print(base64.b64encode(raw).decode("ascii"))


if __name__ == "__main__":
    main()
