#!/usr/bin/env python3
"""Fails when a product file includes a header of a folder in a higher layer.

The layers are listed in scripts/layers.txt, lowest first. Only includes written with their
folder ("config/downloader_config.h") of a folder named there count; folders not named there
(tools/, tests/, bench/, ...) are not checked.

    scripts/check_layers.py [--root DIR] [--layers FILE]
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([A-Za-z0-9_]+)/([^"]+)"')
SOURCE_SUFFIXES = ('.h', '.hpp', '.c', '.cc', '.cpp', '.inl', '.rc', '.in')


class Layers:
    def __init__(self, layer_of, open_layers):
        self.layer_of = layer_of        # folder -> layer number, 1 the lowest
        self.open_layers = open_layers  # layers whose folders may include each other


def parse_layers(lines):
    """Reads the table; raises ValueError on a folder named twice or a table without one."""
    layer_of, open_layers = {}, set()
    number = 0
    for text in lines:
        text = text.split('#', 1)[0].strip()
        if not text:
            continue
        number += 1
        if text.endswith('*'):
            open_layers.add(number)
            text = text[:-1]
        for folder in text.split():
            if folder in layer_of:
                raise ValueError('%s is named twice' % folder)
            layer_of[folder] = number
    if not layer_of:
        raise ValueError('no layers')
    return Layers(layer_of, open_layers)


def violation(folder, line_no, path, target, header, layers):
    """The message for one include, or None when it is allowed."""
    if target == folder or target not in layers.layer_of:
        return None
    own, other = layers.layer_of[folder], layers.layer_of[target]
    if other < own or (other == own and own in layers.open_layers):
        return None
    if other == own:
        return '%s:%d: includes %s/%s from the same layer (%s and %s are both in layer %d)' % (
            path, line_no, target, header, folder, target, own)
    return '%s:%d: includes %s/%s from a higher layer (%s is in layer %d, %s in layer %d)' % (
        path, line_no, target, header, folder, own, target, other)


def check_text(folder, path, text, layers):
    messages = []
    for line_no, line in enumerate(text.splitlines(), 1):
        match = INCLUDE.match(line)
        if match:
            message = violation(folder, line_no, path, match.group(1), match.group(2), layers)
            if message:
                messages.append(message)
    return messages


def source_files(root, folder):
    for directory, subdirs, names in os.walk(os.path.join(root, folder)):
        subdirs.sort()
        for name in sorted(names):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(directory, name)


def check_tree(root, layers):
    messages = []
    for folder in sorted(layers.layer_of, key=lambda f: (layers.layer_of[f], f)):
        for path in source_files(root, folder):
            with open(path, encoding='utf-8', errors='replace') as source:
                text = source.read()
            messages += check_text(folder, os.path.relpath(path, root), text, layers)
    return messages


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--root', default=os.path.dirname(here), help='the source tree')
    parser.add_argument('--layers', default=os.path.join(here, 'layers.txt'), help='the table')
    args = parser.parse_args(argv)
    try:
        with open(args.layers, encoding='utf-8') as table:
            layers = parse_layers(table)
    except (OSError, ValueError) as error:
        print('check_layers: %s: %s' % (args.layers, error), file=sys.stderr)
        return 2
    missing = [f for f in layers.layer_of if not os.path.isdir(os.path.join(args.root, f))]
    if missing:
        print('check_layers: no folder %s under %s' % (', '.join(sorted(missing)), args.root),
              file=sys.stderr)
        return 2
    messages = check_tree(args.root, layers)
    for message in messages:
        print(message)
    return 1 if messages else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
