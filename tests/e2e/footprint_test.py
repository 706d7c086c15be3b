"""The shared objects of the hub's resident programs: dwserver and kitserver carry
their C++ runtime, Boost, pugixml and OpenSSL, and kitserver parses its own command
line and speaks D-Bus itself, so none of the shared objects that would each keep
hundreds of kilobytes resident on the hub may come back as a dependency. Sanitizer
builds link the shared ones on purpose and are skipped (77)."""
import argparse
import os
import re
import subprocess
import sys

# A needed object matching one of these is a regression of the program's footprint.
BOTH = [
    ("C++ runtime", r"^libstdc\+\+\.so"),
    ("C++ runtime", r"^libgcc_s\.so"),
    ("libcrypto", r"^libcrypto\.so"),
    ("libssl", r"^libssl\.so"),
    ("Boost", r"^libboost_"),
    ("libcurl", r"^libcurl\.so"),
    ("pugixml", r"^libpugixml\.so"),
    ("ICU, through a shared Boost.Regex", r"^libicu"),
]
NOT_WANTED = {
    "dwserver": BOTH,
    "kitserver": BOTH + [
        ("libm: HAPeng/engine/Rounding.h does without it", r"^libm\.so"),
        ("the mDNS client library: the announcement speaks D-Bus itself", r"^libavahi-"),
        ("libdbus", r"^libdbus-"),
        ("libsystemd", r"^libsystemd\.so"),
    ],
}


def needed(binary):
    out = subprocess.run(["readelf", "-dW", binary], capture_output=True, text=True, check=True, timeout=30).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--source")
    args = parser.parse_args()
    failures = 0
    for program, not_wanted in NOT_WANTED.items():
        libs = needed(os.path.join(args.bin, program))
        if any(re.match(r"^lib[at]san\.so", lib) for lib in libs):
            print("sanitizer build: shared libraries on purpose")
            return 77
        for lib in libs:
            for what, pattern in not_wanted:
                if re.match(pattern, lib):
                    print("%s needs %s (%s)" % (program, lib, what))
                    failures += 1
        print("%s needs: %s" % (program, ", ".join(libs)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
