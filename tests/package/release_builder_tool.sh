#!/usr/bin/env bash
# Runs ReleaseBuilder.exe under Wine and checks its output with standard
# tools: unzip tests the package (CRC-32 included) and extracts it, the
# extracted files match the version folder, and sha256sum agrees with the
# payload manifest and the update manifest.
set -euo pipefail
wine_run=$1 prefix=$2 builder=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
"$wine_run" "$prefix" "$builder" --feed-root "Z:$work/feed" --version 2.1.03.4 --revision 7 \
  --file 'data/levels/one.txt=first level' --file 'ünï/名前.txt=unicode' --notes 'Notes "quoted"' > "$work/out.txt"
cat "$work/out.txt"

feed=$work/feed
package=$feed/test/packages/2.1.03.4-r7.zip
unzip -tq "$package"
unzip -q "$package" -d "$work/unzipped"
diff -r "$feed/sources/2.1.03.4-r7" "$work/unzipped"

python3 - "$feed" "$work/unzipped" <<'PY'
import hashlib, json, os, sys
feed, folder = sys.argv[1], sys.argv[2]
sha = lambda p: hashlib.sha256(open(p, 'rb').read()).hexdigest().upper()
records = json.load(open(os.path.join(folder, 'payload-manifest.json'), encoding='utf-8'))['files']
listed = sorted(r['path'] for r in records)
present = sorted(os.path.relpath(os.path.join(r, n), folder).replace(os.sep, '/')
                 for r, _, ns in os.walk(folder) for n in ns if n != 'payload-manifest.json')
assert listed == present, (listed, present)
for r in records:
    p = os.path.join(folder, r['path'])
    assert os.path.getsize(p) == r['size'] and sha(p) == r['sha256'], r
pointer = json.load(open(os.path.join(feed, 'test', 'active.php')))
manifest = json.load(open(os.path.join(feed, 'test', pointer['manifestUrl'])))
package = os.path.join(feed, 'test', manifest['packageUrl'])
assert manifest['gameVersion'] == '2.1.03.4' and manifest['packageRevision'] == 7, manifest
assert manifest['packageSize'] == os.path.getsize(package) and manifest['sha256'] == sha(package), manifest
assert manifest['notes'] == 'Notes "quoted"' and manifest['platform'] == 'windows-x64', manifest
print('release builder tool: package, payload and manifest agree with unzip and sha256')
PY
