"""Checks of a built Tavrel.exe as a file: its headers, what it imports and
the resources it carries (manifest, version block, icon, window layout)."""

import re
import struct
import xml.etree.ElementTree as ElementTree

import pefile

# DLLs that come with every Windows the program runs on.
SYSTEM_DLLS = {
    "advapi32.dll", "comctl32.dll", "comdlg32.dll", "gdi32.dll",
    "kernel32.dll", "msvcrt.dll", "ole32.dll", "oleaut32.dll", "shell32.dll",
    "shlwapi.dll", "ucrtbase.dll", "user32.dll", "uxtheme.dll", "wininet.dll",
    "ws2_32.dll",
}
MACHINES = {"win32": pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"],
            "win64": pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"]}
ENGLISH_US = 1033
RT_ICON, RT_RCDATA, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 10, 14, 16, 24

# The icon's images, in order: (size in pixels, bits per pixel).
ICON_IMAGES = [(64, 8), (48, 8), (32, 8), (24, 8), (16, 8),
               (256, 32), (128, 32), (64, 32), (48, 32), (32, 32), (24, 32),
               (16, 32)]

SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  # Vista
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # 7
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # 8
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # 8.1
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # 10 and 11
}
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
SETTINGS_2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
SETTINGS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def project_version(cmake_lists):
    """The four numbers of project(... VERSION a.b.c.d) in CMakeLists.txt."""
    with open(cmake_lists, encoding="utf-8") as file:
        found = re.search(r"project\(\s*Tavrel\s+VERSION\s+([\d.]+)", file.read())
    numbers = [int(part) for part in found.group(1).split(".")]
    return (numbers + [0, 0, 0, 0])[:4]


class Program:
    """A built Tavrel.exe, opened once for all its checks."""

    def __init__(self, path):
        self.pe = pefile.PE(path)

    def resources(self, type_id, name):
        """{language: data} of the resource type_id/name (a number or text)."""
        found = {}
        for kind in self.pe.DIRECTORY_ENTRY_RESOURCE.entries:
            if kind.id != type_id:
                continue
            for entry in kind.directory.entries:
                key = str(entry.name) if entry.name is not None else entry.id
                if key != name:
                    continue
                for language in entry.directory.entries:
                    data = language.data.struct
                    found[language.id] = self.pe.get_data(data.OffsetToData, data.Size)
        return found

    def english_resource(self, type_id, name):
        found = self.resources(type_id, name)
        check(list(found) == [ENGLISH_US],
              f"resource {type_id}/{name}: languages {sorted(found)}, expected only {ENGLISH_US}")
        return found[ENGLISH_US]


def check_headers(program, build):
    header = program.pe.FILE_HEADER
    check(header.Machine == MACHINES[build],
          f"machine {header.Machine:#x}, expected {MACHINES[build]:#x}")
    subsystem = program.pe.OPTIONAL_HEADER.Subsystem
    check(subsystem == pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"],
          f"subsystem {subsystem}, expected the GUI one")
    imported = {entry.dll.decode().lower() for entry in program.pe.DIRECTORY_ENTRY_IMPORT}
    foreign = {dll for dll in imported
               if dll not in SYSTEM_DLLS and not dll.startswith("api-ms-win-")}
    check(not foreign, f"imports DLLs Windows does not ship: {sorted(foreign)}")
    check("wininet.dll" in imported, "does not call the system's internet client")


def check_manifest(program, build):
    manifest = ElementTree.fromstring(program.english_resource(RT_MANIFEST, 1))
    check(manifest.tag == ASM_V1 + "assembly", f"root element {manifest.tag}")

    def only(path):
        found = manifest.findall(path)
        check(len(found) == 1, f"{len(found)} elements at {path}, expected 1")
        return found[0]

    settings = f"{ASM_V3}application/{ASM_V3}windowsSettings/"
    check(only(settings + SETTINGS_2005 + "dpiAware").text.strip() == "true/pm",
          "dpiAware is not true/pm")
    check(only(settings + SETTINGS_2016 + "dpiAwareness").text.strip() == "PerMonitorV2",
          "dpiAwareness is not PerMonitorV2")
    controls = only(f"{ASM_V1}dependency/{ASM_V1}dependentAssembly/{ASM_V1}assemblyIdentity")
    check(controls.attrib == {
        "type": "win32", "name": "Microsoft.Windows.Common-Controls",
        "version": "6.0.0.0", "processorArchitecture": "*",
        "publicKeyToken": "6595b64144ccf1df", "language": "*"},
        f"common controls dependency {controls.attrib}")
    level = only(f"{ASM_V3}trustInfo/{ASM_V3}security/{ASM_V3}requestedPrivileges/"
                 f"{ASM_V3}requestedExecutionLevel")
    check(level.attrib == {"level": "asInvoker", "uiAccess": "false"},
          f"requested execution level {level.attrib}")
    systems = [system.attrib["Id"] for system in manifest.findall(
        f"{COMPATIBILITY}compatibility/{COMPATIBILITY}application/{COMPATIBILITY}supportedOS")]
    check(sorted(systems) == sorted(SUPPORTED_OS), f"supported systems {systems}")


def check_version_block(program, build, version):
    program.english_resource(RT_VERSION, 1)
    fixed = program.pe.VS_FIXEDFILEINFO[0]
    major, minor, patch, tweak = version
    expected_fixed = {
        "FileVersionMS": major << 16 | minor, "FileVersionLS": patch << 16 | tweak,
        "ProductVersionMS": major << 16 | minor, "ProductVersionLS": patch << 16 | tweak,
        "FileFlagsMask": 0x3F, "FileFlags": 0, "FileOS": 4, "FileType": 1,
        "FileSubtype": 0}
    actual_fixed = {field: getattr(fixed, field) for field in expected_fixed}
    check(actual_fixed == expected_fixed, f"fixed version fields {actual_fixed}")

    blocks = {block.Key: block for info in program.pe.FileInfo for block in info}
    tables = blocks[b"StringFileInfo"].StringTable
    check([table.LangID for table in tables] == [b"040904E4"],
          f"string tables {[table.LangID for table in tables]}")
    text = ".".join(str(number) for number in version)
    strings = {key.decode(): value.decode() for key, value in tables[0].entries.items()}
    program_id = strings.pop("ProgramID", "")
    check(re.fullmatch(r"[a-z0-9-]+(\.[a-z0-9-]+)+\.Tavrel", program_id),
          f"ProgramID {program_id!r} is not a reversed domain name ending in Tavrel")
    check(strings == {"FileDescription": "Tavrel", "FileVersion": text,
                      "ProductName": "Tavrel", "ProductVersion": text},
          f"version strings {strings}")
    translations = [var.entry for var in blocks[b"VarFileInfo"].Var]
    check(translations == [{b"Translation": "0x0409 0x04e4"}],
          f"translations {translations}")


def image_size_and_depth(image):
    """(width, height, bits per pixel) of an icon image, PNG or bitmap."""
    if image.startswith(b"\x89PNG\r\n\x1a\n"):
        width, height, depth, colour_type = struct.unpack(">IIBB", image[16:26])
        check(colour_type == 6, f"PNG image of colour type {colour_type}, expected RGBA")
        return width, height, depth * 4
    header_size, width, double_height, _, bits = struct.unpack("<IiiHH", image[:16])
    check(header_size == 40, f"bitmap header of {header_size} bytes")
    return width, double_height // 2, bits  # the height counts the mask too


def check_icon(program, build):
    group = program.english_resource(RT_GROUP_ICON, "MAINICON")
    reserved, kind, count = struct.unpack("<HHH", group[:6])
    check((reserved, kind) == (0, 1), "not an icon group")
    listed = []
    for index in range(count):
        (width, height, _, _, _, bits, size, image_id) = struct.unpack(
            "<BBBBHHIH", group[6 + 14 * index:6 + 14 * (index + 1)])
        image = program.english_resource(RT_ICON, image_id)
        check(len(image) == size, f"image {image_id}: {len(image)} bytes, listed as {size}")
        pixels = width or 256
        check(image_size_and_depth(image) == (pixels, height or 256, bits),
              f"image {image_id} is {image_size_and_depth(image)}, listed as {pixels} px, {bits} bpp")
        listed.append((pixels, bits))
    check(listed == ICON_IMAGES, f"icon images {listed}, expected {ICON_IMAGES}")


def check_layout(program, build, layout_file):
    with open(layout_file, "rb") as file:
        check(program.english_resource(RT_RCDATA, "TFORM9") == file.read(),
              f"the TFORM9 resource is not {layout_file}")


def section_names(program):
    """The sections' names; a name longer than eight characters is kept in the
    string table after the symbols, and the header holds /OFFSET into it."""
    header = program.pe.FILE_HEADER
    strings = header.PointerToSymbolTable + 18 * header.NumberOfSymbols
    data = program.pe.__data__
    names = []
    for section in program.pe.sections:
        name = section.Name.rstrip(b"\0")
        if name.startswith(b"/") and header.PointerToSymbolTable:
            start = strings + int(name[1:])
            name = data[start:data.find(b"\0", start)]
        names.append(name.decode())
    return names


def check_stripped(program, build):
    symbols = program.pe.FILE_HEADER.NumberOfSymbols
    check(symbols == 0, f"carries a symbol table of {symbols} symbols")
    debugging = [name for name in section_names(program) if name.startswith(".debug")]
    check(not debugging, f"carries debugging sections {debugging}")


def program_tests(name, build, program_file, layout_file, version):
    """(name, function) for every check of one program of the build win32 or
    win64."""
    def opened(check_function, *extra):
        return lambda: check_function(Program(program_file), build, *extra)
    return [
        (f"{name}.Headers", opened(check_headers)),
        (f"{name}.Manifest", opened(check_manifest)),
        (f"{name}.VersionBlock", opened(check_version_block, version)),
        (f"{name}.Icon", opened(check_icon)),
        (f"{name}.Layout", opened(check_layout, layout_file)),
    ]


def tests(builds, source_dir):
    """(name, function) for every check of every build given as {name: dir}."""
    version = project_version(f"{source_dir}/CMakeLists.txt")
    found = []
    for build, build_dir in builds.items():
        found += program_tests(build, build, f"{build_dir}/Tavrel.exe",
                               f"{build_dir}/Main/Main.dfm", version)
    return found
