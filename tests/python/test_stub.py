"""The stub names what the module holds, and everything it holds says what it is."""

import ast
import inspect
import pathlib

import borvex
import borvex._borvex

STUB = pathlib.Path(borvex.__file__).with_name("__init__.pyi")


def stub_names():
    """The stub's top-level names, and each class's members."""
    tree = ast.parse(STUB.read_text())
    names, members = set(), {}
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            names.add(node.name)
        if isinstance(node, ast.ClassDef):
            members[node.name] = {n.name for n in node.body if isinstance(n, ast.FunctionDef)} | \
                {n.target.id for n in node.body if isinstance(n, ast.AnnAssign)}
    return names, members


def public(names):
    return {n for n in names if not n.startswith("_")}


def own_members(cls):
    """The members the class defines itself, not those every object has."""
    base = ValueError if issubclass(cls, BaseException) else object
    names = {n for n in vars(cls) if not n.startswith("_") or n in ("__len__", "__getitem__", "__iter__",
                                                                     "__next__", "__enter__", "__exit__", "__init__")}
    if issubclass(cls, BaseException):
        names |= set(inspect.signature(cls.__init__).parameters) - {"self", "message"}
    return {n for n in names if n not in vars(base) or n == "__init__"}


def test_the_stub_names_every_public_name_and_no_other():
    names, members = stub_names()
    module = {n for n, v in vars(borvex).items() if inspect.isclass(v) or inspect.isfunction(v)}
    assert public(names) == public(module)
    assert set(borvex.__all__) <= names
    for name in borvex._borvex.__dict__:
        if not name.startswith("_"):
            assert name in names, "the stub does not name %s" % name


def test_each_class_has_the_members_its_stub_names():
    names, members = stub_names()
    for name, stubbed in members.items():
        cls = getattr(borvex, name)
        have = own_members(cls)
        assert public(stubbed) == public(have), name
        assert {n for n in stubbed if n.startswith("__")} - {"__init__"} <= have | set(dir(cls)), name


def test_everything_has_a_docstring():
    assert borvex.__doc__ and borvex._borvex.__doc__
    for name in borvex.__all__ + ["DumpIterator", "Follower"]:
        thing = getattr(borvex, name)
        assert thing.__doc__, name
        if inspect.isclass(thing):
            for member, value in vars(thing).items():
                if member.startswith("_") and member not in ("__len__", "__getitem__", "__iter__", "__next__",
                                                             "__init__", "_frames_read", "_frames_passed"):
                    continue
                if callable(value) or isinstance(value, property):
                    assert value.__doc__, "%s.%s" % (name, member)
