#!/usr/bin/env bash
# Installs what is missing, builds the plug-in in Release and renders a short demo
# through it with the host program: build/demo.wav (the INIT sound, master at -6 dB)
# and build/demo-hoover.wav (the "Default HOOVER" program).
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$(nproc)"
build/tools/vantrel_host --info --param 1=0.7778 --out build/demo.wav
build/tools/vantrel_host --program 1 --out build/demo-hoover.wav
echo "plug-in: $(pwd)/build/Vantrel_artefacts/Release/VST/TheVantrel.so"
