"""The public API documents itself, and the stubs editors complete names
from list all of it."""
import ast
import builtins
import inspect
import os
import pathlib
import subprocess
import warnings

import pytest

import oiexchange
from oiexchange import _core

PACKAGE = pathlib.Path(oiexchange.__file__).parent


def public_classes():
    return [getattr(oiexchange, n) for n in oiexchange.__all__
            if inspect.isclass(getattr(oiexchange, n))]


def own_members(cls):
    """The public names a class of the package defines itself."""
    return set(n for n in vars(cls) if not n.startswith("_"))


def test_every_public_function_class_and_member_has_a_docstring():
    missing = []
    for name in oiexchange.__all__:
        thing = getattr(oiexchange, name)
        if not inspect.getdoc(thing):
            missing.append(name)
        if inspect.isclass(thing) and not issubclass(thing, BaseException):
            for member in own_members(thing):
                attr = inspect.getattr_static(thing, member)
                if isinstance(attr, (property, staticmethod, classmethod)) or \
                        inspect.isfunction(attr):
                    if not inspect.getdoc(getattr(attr, "__func__", attr)):
                        missing.append("%s.%s" % (name, member))
    assert missing == []
    assert oiexchange.__doc__ and "read(" in oiexchange.__doc__


def stub(name):
    """Top-level names of a stub, and the members of each class in it."""
    tree = ast.parse((PACKAGE / name).read_text())
    top, members = set(), {}
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            top.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            top.add(node.target.id)
        if isinstance(node, ast.ClassDef):
            names = set()
            for item in node.body:
                if isinstance(item, ast.FunctionDef):
                    names.add(item.name)
                elif isinstance(item, ast.AnnAssign):
                    names.add(item.target.id)
            members[node.name] = names
    return top, members


def test_the_package_stub_lists_every_public_name():
    top, members = stub("__init__.pyi")
    assert set(oiexchange.__all__) <= top
    for cls in public_classes():
        assert own_members(cls) <= members[cls.__name__], cls.__name__


def test_the_core_stub_lists_every_name_of_the_extension():
    top, members = stub("_core.pyi")
    names = set(n for n in vars(_core) if not n.startswith("_"))
    assert names <= top
    for name in names:
        cls = getattr(_core, name)
        if inspect.isclass(cls):
            assert own_members(cls) <= members[name], name


@pytest.mark.parametrize("name", ["Table", "File", "Header", "Targets", "Report"])
def test_members_are_named_in_the_stubs_the_way_they_behave(name):
    # A property in the code is a property in the stub: editors then do not
    # offer a call.
    tree = ast.parse((PACKAGE / "__init__.pyi").read_text())
    node = next(n for n in tree.body if isinstance(n, ast.ClassDef) and n.name == name)
    cls = getattr(oiexchange, name)
    for item in node.body:
        if not isinstance(item, ast.FunctionDef) or item.name.startswith("_"):
            continue
        is_property = any(isinstance(d, ast.Name) and d.id == "property"
                          for d in item.decorator_list)
        attr = inspect.getattr_static(cls, item.name)
        assert is_property == isinstance(attr, property), "%s.%s" % (name, item.name)


def readme_example(indent=4):
    """The first block of the README's section on this package indented
    by indent, as it stands: from its first line, "import numpy as np", to
    the first line that is less indented."""
    text = (pathlib.Path(__file__).parents[2] / "README.md").read_text()
    section = text.split("## The data in Python 3", 1)[1].split("\n## ", 1)[0]
    lines = section.split("\n")
    start = lines.index(" " * indent + "import numpy as np")
    block = []
    for line in lines[start:]:
        if line and not line.startswith(" " * indent):
            break
        block.append(line[indent:])
    return "\n".join(block).strip() + "\n"


def test_the_readme_example_runs_as_written(fixtures, tmp_path, monkeypatch, capsys):
    # It reads "night.fits": here a revision-2 fixture of that name in the
    # current folder, so that the code runs unchanged.
    code = readme_example()
    assert len([l for l in code.splitlines() if l.strip()]) == 10 and "vis2data" in code
    (tmp_path / "night.fits").write_bytes((fixtures / "o2_full.fits").read_bytes())
    monkeypatch.chdir(tmp_path)
    exec(compile(code, "README.md", "exec"), {})
    out = capsys.readouterr().out.splitlines()
    f = oiexchange.read(tmp_path / "night.fits")
    assert len(out) == len(f.vis2)
    for line, vis2 in zip(out, f.vis2):
        name = f.targets[vis2.target_id[0]].name
        assert line.startswith(name + " ")
        numbers = line[len(name):].replace("[", " ").replace("]", " ").split()
        # The longest baseline in wavelengths, then V² in each channel.
        assert len(numbers) == 1 + vis2.vis2data.shape[1]
        assert all(0 < float(x) < 1e9 for x in numbers)


def test_the_readme_recipe_for_a_new_file_writes_one_oix_check_passes(tmp_path, monkeypatch):
    code = readme_example(indent=6)
    assert "oiexchange.new(revision=2" in code and 'f.write("new.fits")' in code
    monkeypatch.chdir(tmp_path)
    exec(compile(code, "README.md", "exec"), {})
    oix = os.environ.get("OIX")
    if not oix or not os.access(oix, os.X_OK):
        pytest.fail("OIX (%r) names no oix to run: run the tests through ctest" % oix)
    done = subprocess.run([oix, "check", "new.fits"], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    assert done.returncode == 0, done.stdout.decode() + done.stderr.decode()
    assert b" 0 warnings, 0 failed" in done.stdout
    # Read back, it has nothing the reader tolerated: no note, no warning.
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        f = oiexchange.read(tmp_path / "new.fits")
    assert caught == [] and f.notes == [] and f.validate().worst is None
    assert f.array[0].column("FOV").unit == "arcsec"
    assert f.array[0].column("FOVTYPE").tform == "6A"


def test_the_package_has_a_version_and_shadows_no_builtin():
    assert oiexchange.__version__ == _core.VERSION
    parts = oiexchange.__version__.split(".")
    assert len(parts) == 3 and all(p.isdigit() for p in parts)
    oix = os.environ.get("OIX")
    if oix and os.access(oix, os.X_OK):
        out = subprocess.run([oix, "--version"], stdout=subprocess.PIPE).stdout.decode()
        assert out.split()[-1] == oiexchange.__version__
    assert set(oiexchange.__all__) & set(dir(builtins)) == set()
    names = {}
    exec("from oiexchange import *", names)
    assert names.get("Warning", builtins.Warning) is builtins.Warning
    assert oiexchange.Warning is oiexchange.OIWarning
