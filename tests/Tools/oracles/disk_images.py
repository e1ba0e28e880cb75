# Writes the disk-image reports of the tests with plistlib, each in XML and in binary form:
# one line per report, "name<TAB>xml base64<TAB>binary base64".
import base64
import plistlib

def image(path, *mounts, entities=True):
    out = {"image-path": path, "image-encrypted": False}
    if entities:
        out["system-entities"] = [{"dev-entry": "/dev/disk4s%d" % i, "mount-point": m}
                                  for i, m in enumerate(mounts)] + [{"dev-entry": "/dev/disk4"}]
    return out

reports = {
    "none": {"images": []},
    "one": {"images": [image("/Users/me/Downloads/App.dmg", "/Volumes/App")]},
    "two": {"images": [image("/a/One.dmg", "/Volumes/One"),
                       image("/a/Two.dmg", "/Volumes/Two", "/Volumes/Two 1")]},
    "no-entities": {"images": [image("/a/One.dmg", entities=False)]},
    "later-wins": {"images": [image("/a/One.dmg", "/Volumes/X"), image("/a/Two.dmg", "/Volumes/X")]},
    "wrong-types": {"images": [
        "not a dictionary", {},
        {"image-path": 7, "system-entities": [{"mount-point": "/Volumes/Seven"}]},
        {"image-path": "/a/Bad.dmg", "system-entities": {"mount-point": "/Volumes/Bad"}},
        {"image-path": "/a/Ok.dmg", "system-entities": ["x", {"mount-point": 3},
                                                          {"mount-point": "/Volumes/Ok"}]}]},
    "images-not-a-list": {"images": {"image-path": "/a/One.dmg"}},
    "no-images": {"framework": "1.0"},
    "top-is-a-list": [{"images": []}],
}
for name, value in reports.items():
    xml = plistlib.dumps(value, fmt=plistlib.FMT_XML)
    binary = plistlib.dumps(value, fmt=plistlib.FMT_BINARY)
    print("\t".join([name, base64.b64encode(xml).decode(), base64.b64encode(binary).decode()]))
