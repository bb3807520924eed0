# Sourced by the scripts that build in build/ or install into the home. Through sudo both would
# belong to root: the plug-ins in root's home, where the user's hosts never look, and a build/ on
# which the user's next run fails.
if [ "$(id -u)" = 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
    echo "Run this as yourself, without sudo: it asks for sudo only to install missing packages, and" >&2
    echo "builds (and installs) for your user, in your home." >&2
    exit 1
fi
