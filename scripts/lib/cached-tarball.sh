# Sourced by the scripts that take a prebuilt piece from a cache (../shared/toolchains). A cache
# is a convenience, not a source: a tarball is used only when the checksum in its .sha256 file
# matches it.

# cached_tarball_matches TARBALL: true when TARBALL and TARBALL.sha256 are there and agree; the
# tarball's checksum is left in $cached_sha.
cached_tarball_matches() {
    cached_sha=
    [ -f "$1" ] && [ -f "$1.sha256" ] || return 1
    local want
    want=$(awk '{print $1; exit}' "$1.sha256")
    cached_sha=$(sha256sum "$1" | awk '{print $1}')
    [ "$want" = "$cached_sha" ]
}
