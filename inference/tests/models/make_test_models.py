#!/usr/bin/python3
"""Writes the small ONNX graphs that the inference tests run.

Usage: make_test_models.py OUTPUT_FOLDER

Each graph has one float input laid out [batch, channel, height, width]. The
fake detection and parsing graphs give fixed tensors (a zero made from the
input is added so that the input stays part of the graph); "planes" gives the
mean of each input plane, so a test can tell which plane holds which colour.
"""
import os
import sys

import numpy as np
from onnx import TensorProto, checker, helper, numpy_helper, save

OPSET = 13


def tensor_info(name, elem, shape):
    return helper.make_tensor_value_info(name, elem, shape)


def save_model(folder, file_name, nodes, inputs, outputs, initializers=()):
    graph = helper.make_graph(nodes, file_name.split(".")[0], inputs, outputs, list(initializers))
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)],
                              producer_name="lumiderma-tests")
    model.ir_version = 8
    checker.check_model(model)
    save(model, os.path.join(folder, file_name))


def fixed_outputs(folder, file_name, height, width, tensors):
    """A graph whose outputs are the given arrays, whatever the input."""
    nodes = [helper.make_node("ReduceMean", ["input"], ["mean"], keepdims=0),
             helper.make_node("Mul", ["mean", "zero"], ["nothing"])]
    inits = [numpy_helper.from_array(np.array(0.0, dtype=np.float32), "zero")]
    outputs = []
    for name, array in tensors:
        array = np.asarray(array, dtype=np.float32)
        inits.append(numpy_helper.from_array(array, name + "_value"))
        nodes.append(helper.make_node("Add", ["nothing", name + "_value"], [name]))
        outputs.append(tensor_info(name, TensorProto.FLOAT, list(array.shape)))
    save_model(folder, file_name, nodes,
               [tensor_info("input", TensorProto.FLOAT, [1, 3, height, width])], outputs, inits)


def box(left, top, right, bottom):
    """Centre, width and height of a box given by its edges (fractions of the model input)."""
    return [(left + right) / 2, (top + bottom) / 2, right - left, bottom - top]


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)

    # Refused: integer input, integer output, symbolic batch dimension.
    save_model(folder, "int_input.onnx", [helper.make_node("Cast", ["x"], ["y"], to=TensorProto.FLOAT)],
               [tensor_info("x", TensorProto.INT64, [1, 3, 4, 4])],
               [tensor_info("y", TensorProto.FLOAT, [1, 3, 4, 4])])
    save_model(folder, "int_output.onnx", [helper.make_node("Cast", ["x"], ["y"], to=TensorProto.INT64)],
               [tensor_info("x", TensorProto.FLOAT, [1, 3, 4, 4])],
               [tensor_info("y", TensorProto.INT64, [1, 3, 4, 4])])
    save_model(folder, "symbolic.onnx", [helper.make_node("Identity", ["x"], ["y"])],
               [tensor_info("x", TensorProto.FLOAT, ["batch", 3, 8, 8])],
               [tensor_info("y", TensorProto.FLOAT, ["batch", 3, 8, 8])])

    # Input [1, 3, 640, 480]; an output [1, 3, 4] that the run fills with 1..12.
    fixed_outputs(folder, "shape_640x480.onnx", 640, 480,
                  [("counts", np.arange(1, 13).reshape(1, 3, 4))])
    # A square 640 model for input preparation.
    fixed_outputs(folder, "square_640.onnx", 640, 640,
                  [("confidences", [[0.0]]), ("coordinates", [[0.5, 0.5, 1.0, 1.0]])])

    # "planes": confidences [1, 3] = mean of planes 0, 1, 2; one whole-input box.
    nodes = [helper.make_node("ReduceMean", ["input"], ["confidences"], axes=[2, 3], keepdims=0),
             helper.make_node("ReduceMean", ["input"], ["mean"], axes=[1, 2, 3], keepdims=1),
             helper.make_node("Mul", ["mean", "zero"], ["nothing"]),
             helper.make_node("Reshape", ["nothing", "shape14"], ["nothing14"]),
             helper.make_node("Add", ["nothing14", "box"], ["coordinates"])]
    inits = [numpy_helper.from_array(np.array(0.0, dtype=np.float32), "zero"),
             numpy_helper.from_array(np.array([1, 1], dtype=np.int64), "shape14"),
             numpy_helper.from_array(np.array([[0.5, 0.5, 1.0, 1.0]], dtype=np.float32), "box")]
    save_model(folder, "planes.onnx", nodes, [tensor_info("input", TensorProto.FLOAT, [1, 3, 8, 8])],
               [tensor_info("confidences", TensorProto.FLOAT, [1, 3]),
                tensor_info("coordinates", TensorProto.FLOAT, [1, 4])], inits)

    # Fake person detector (64 x 64): two persons and one weak detection.
    fixed_outputs(folder, "fake_md1.onnx", 64, 64, [
        ("confidences", [[0.9], [0.8], [0.3]]),
        ("coordinates", [box(0.10, 0.10, 0.30, 0.40), box(0.60, 0.10, 0.80, 0.40),
                         box(0.40, 0.10, 0.50, 0.40)]),
    ])

    # Fake whole-image parser (64 x 64, prototypes 16 x 16 x 4): two bodies, two other regions.
    ms1_scores = np.zeros((4, 2))
    ms1_scores[0, 0], ms1_scores[1, 0], ms1_scores[2, 1], ms1_scores[3, 1] = 0.9, 0.85, 0.9, 0.8
    fixed_outputs(folder, "fake_ms1.onnx", 64, 64, [
        ("confidences", ms1_scores),
        ("coordinates", [box(0.05, 0.05, 0.35, 0.45), box(0.55, 0.05, 0.85, 0.45),
                         box(0.60, 0.05, 0.70, 0.10), box(0.90, 0.00, 1.00, 0.05)]),
        ("mask", np.zeros((4, 4))),
        ("proto", np.zeros((16, 16, 4))),
    ])

    # Fake face parser (32 x 32, prototypes 8 x 8 x 4): a person region, three class-2 parts (one far
    # from the centre), one class-4 part, one class-3 part and one class-1 part.
    ms2_scores = np.zeros((7, 5))
    for anchor, (cls, score) in enumerate([(0, 0.9), (2, 0.8), (2, 0.8), (2, 0.7), (4, 0.9), (3, 0.9),
                                           (1, 0.9)]):
        ms2_scores[anchor, cls] = score
    fixed_outputs(folder, "fake_ms2.onnx", 32, 32, [
        ("confidences", ms2_scores),
        ("coordinates", [box(0.0, 0.0, 0.75, 1.0), box(0.25, 0.375, 0.375, 0.5),
                         box(0.5, 0.5, 0.625, 0.625), box(0.0, 0.0, 0.125, 0.125),
                         box(0.25, 0.625, 0.5, 0.75), box(0.25, 0.75, 0.5, 0.875),
                         box(0.25, 0.25, 0.5, 0.375)]),
        ("mask", np.zeros((7, 4))),
        ("proto", np.zeros((8, 8, 4))),
    ])

    # Refinement: one region over the whole input (64 x 64, prototypes 16 x 16 x 4).
    fixed_outputs(folder, "fake_refine.onnx", 64, 64, [
        ("confidences", [[0.9, 0.0]]),
        ("coordinates", [box(0.0, 0.0, 1.0, 1.0)]),
        ("mask", np.zeros((1, 4))),
        ("proto", np.zeros((16, 16, 4))),
    ])


if __name__ == "__main__":
    main()
