"""Converts a TensorFlow.js graph model (JSON topology + weight shards) into
ONNX nodes with numpy and onnx.helper.

Only the op set of the networks the model builder uses is handled. The
converted graph works in NCHW: TensorFlow's NHWC activations are carried as
NCHW tensors, so filters, paddings and per-channel constants are rearranged
once here instead of wrapping every layer in transposes. The caller feeds an
NCHW input tensor and picks the TensorFlow tensors it wants as outputs.
"""

import base64
import json
import os

import numpy as np
from onnx import helper, numpy_helper, TensorProto


class TfjsGraph:
    """A loaded TF.js graph model: its nodes by name and its constants."""

    def __init__(self, json_path):
        with open(json_path, "r", encoding="utf-8") as f:
            model = json.load(f)
        if model.get("format") != "graph-model":
            raise ValueError(f"{json_path}: not a TF.js graph model")
        self.nodes = model["modelTopology"]["node"]
        self.by_name = {n["name"]: n for n in self.nodes}
        self.signature = model.get("signature", {})
        self.consts = self._load_weights(os.path.dirname(json_path), model["weightsManifest"])

    @staticmethod
    def _load_weights(folder, manifest):
        consts = {}
        for group in manifest:
            blob = b"".join(open(os.path.join(folder, p), "rb").read() for p in group["paths"])
            offset = 0
            for w in group["weights"]:
                shape = [int(d) for d in w["shape"]]
                count = int(np.prod(shape)) if shape else 1
                quant = w.get("quantization")
                if quant and quant.get("dtype") == "float16":
                    size = count * 2
                    arr = np.frombuffer(blob, "<f2", count, offset).astype(np.float32)
                elif quant and quant.get("dtype") in ("uint8", "uint16"):
                    qt = "<u1" if quant["dtype"] == "uint8" else "<u2"
                    size = count * np.dtype(qt).itemsize
                    raw = np.frombuffer(blob, qt, count, offset).astype(np.float32)
                    arr = raw * np.float32(quant["scale"]) + np.float32(quant["min"])
                elif quant:
                    raise ValueError(f"unsupported quantisation {quant}")
                elif w["dtype"] == "float32":
                    size = count * 4
                    arr = np.frombuffer(blob, "<f4", count, offset).copy()
                elif w["dtype"] == "int32":
                    size = count * 4
                    arr = np.frombuffer(blob, "<i4", count, offset).copy()
                else:
                    raise ValueError(f"unsupported weight type {w['dtype']}")
                consts[w["name"]] = arr.reshape(shape)
                offset += size
            if offset != len(blob):
                raise ValueError("weight shards do not match their manifest")
        return consts


def _attr_ints(node, key):
    return [int(v) for v in node.get("attr", {}).get(key, {}).get("list", {}).get("i", [])]


def _attr_str(node, key):
    s = node.get("attr", {}).get(key, {}).get("s")
    return base64.b64decode(s).decode() if s is not None else None


def _attr_strs(node, key):
    return [base64.b64decode(s).decode()
            for s in node.get("attr", {}).get(key, {}).get("list", {}).get("s", [])]


def _attr_bool(node, key):
    return bool(node.get("attr", {}).get(key, {}).get("b", False))


def _strip(ref):
    """Input reference 'name:0' or 'name' -> node name; control inputs are not used."""
    if ref.startswith("^"):
        return None
    return ref.split(":")[0]


class Converter:
    """Emits the ONNX nodes of one TF.js graph under a name prefix."""

    def __init__(self, graph, prefix):
        self.g = graph
        self.prefix = prefix
        self.nodes = []
        self.initializers = []
        self.names = {}      # TF node name -> ONNX tensor name
        self.ranks = {}      # TF node name -> rank of the activation
        self._counter = 0

    def _name(self, base):
        self._counter += 1
        return f"{self.prefix}/{base}_{self._counter}"

    def const(self, array, base="const"):
        name = self._name(base)
        self.initializers.append(numpy_helper.from_array(np.ascontiguousarray(array), name))
        return name

    def _node(self, op, inputs, base, **attrs):
        out = self._name(base)
        self.nodes.append(helper.make_node(op, inputs, [out], name=out, **attrs))
        return out

    def _operand(self, ref):
        """An operand of an element-wise op: an activation, or a constant
        rearranged to broadcast over NCHW."""
        name = _strip(ref)
        if name in self.g.consts:
            c = self.g.consts[name].astype(np.float32)
            if c.size == 1:
                return self.const(c.reshape([]), "scalar")
            if c.ndim == 4:
                return self.const(c.transpose(0, 3, 1, 2), "tensor")
            if all(d == 1 for d in c.shape[:-1]):
                return self.const(c.reshape(-1, 1, 1), "channels")
            raise ValueError(f"constant {name} of shape {c.shape} cannot be laid out")
        return self.convert(name)

    def _activation(self, ref):
        name = _strip(ref)
        if name in self.g.consts:
            raise ValueError(f"{name}: constant where an activation was expected")
        return self.convert(name)

    def _conv(self, node, x, filt, depthwise):
        strides = _attr_ints(node, "strides")[1:3]
        dil = _attr_ints(node, "dilations")[1:3] or [1, 1]
        pad = _attr_str(node, "padding")
        if _attr_str(node, "data_format") not in (None, "NHWC"):
            raise ValueError("only NHWC graphs are handled")
        if depthwise:
            kh, kw, cin, mult = filt.shape
            w = filt.transpose(2, 3, 0, 1).reshape(cin * mult, 1, kh, kw)
            group = cin
        else:
            w = filt.transpose(3, 2, 0, 1)
            group = 1
        attrs = dict(strides=strides, dilations=dil, group=group,
                     kernel_shape=[int(w.shape[2]), int(w.shape[3])])
        if pad == "SAME":
            attrs["auto_pad"] = "SAME_UPPER"
        elif pad == "VALID":
            attrs["pads"] = [0, 0, 0, 0]
        else:
            raise ValueError(f"padding {pad} not handled")
        return w.astype(np.float32), attrs

    def _activation_fn(self, op, x, alpha_ref=None):
        if op == "Relu":
            return self._node("Relu", [x], "relu")
        if op == "Relu6":
            return self._node("Clip", [x, self.const(np.float32(0)), self.const(np.float32(6))], "relu6")
        if op == "Prelu":
            alpha = self.g.consts[_strip(alpha_ref)].astype(np.float32).reshape(-1, 1, 1)
            return self._node("PRelu", [x, self.const(alpha, "alpha")], "prelu")
        if op == "Sigmoid":
            return self._node("Sigmoid", [x], "sigmoid")
        raise ValueError(f"activation {op} not handled")

    def convert(self, name):
        """Returns the ONNX tensor holding TF node `name`, converting on demand."""
        if name in self.names:
            return self.names[name]
        node = self.g.by_name[name]
        op = node["op"]
        ins = [r for r in node.get("input", []) if not r.startswith("^")]
        rank = 4

        if op == "Placeholder":
            raise ValueError(f"input {name} was not bound")
        elif op == "Identity":
            out = self._activation(ins[0])
            rank = self.ranks[_strip(ins[0])]
        elif op in ("Conv2D", "DepthwiseConv2dNative", "_FusedConv2D"):
            x = self._activation(ins[0])
            filt = self.g.consts[_strip(ins[1])]
            w, attrs = self._conv(node, x, filt, op == "DepthwiseConv2dNative")
            conv_in = [x, self.const(w, "filter")]
            fused = _attr_strs(node, "fused_ops") if op == "_FusedConv2D" else []
            extra = ins[2:]
            if fused and fused[0] == "BiasAdd":
                conv_in.append(self.const(self.g.consts[_strip(extra[0])].astype(np.float32), "bias"))
                fused, extra = fused[1:], extra[1:]
            elif fused:
                raise ValueError(f"fused ops {fused} not handled")
            out = self._node("Conv", conv_in, "conv", **attrs)
            for f in fused:
                out = self._activation_fn(f, out, extra[0] if f == "Prelu" else None)
                if f == "Prelu":
                    extra = extra[1:]
        elif op == "Conv2DBackpropInput":
            sizes = [int(v) for v in self.g.consts[_strip(ins[0])]]
            filt = self.g.consts[_strip(ins[1])]          # [kh, kw, out, in]
            x = self._activation(ins[2])
            strides = _attr_ints(node, "strides")[1:3]
            kh, kw = filt.shape[:2]
            w = filt.transpose(3, 2, 0, 1).astype(np.float32)  # [in, out, kh, kw]
            out = self._node("ConvTranspose", [x, self.const(w, "filter")], "deconv",
                             strides=strides, kernel_shape=[kh, kw],
                             output_shape=[sizes[1], sizes[2]])
        elif op in ("Add", "AddV2", "Mul", "Sub", "BiasAdd"):
            a = self._operand(ins[0])
            b = self._operand(ins[1])
            onnx_op = {"Add": "Add", "AddV2": "Add", "BiasAdd": "Add", "Mul": "Mul", "Sub": "Sub"}[op]
            out = self._node(onnx_op, [a, b], onnx_op.lower())
        elif op == "AddN":
            out = self._node("Sum", [self._activation(r) for r in ins], "sum")
        elif op in ("Relu", "Relu6", "Sigmoid"):
            out = self._activation_fn(op, self._activation(ins[0]))
            rank = self.ranks[_strip(ins[0])]
        elif op == "Prelu":
            out = self._activation_fn(op, self._activation(ins[0]), ins[1])
        elif op in ("MaxPool", "AvgPool"):
            x = self._activation(ins[0])
            k = _attr_ints(node, "ksize")[1:3]
            s = _attr_ints(node, "strides")[1:3]
            pad = _attr_str(node, "padding")
            attrs = dict(kernel_shape=k, strides=s)
            attrs.update(auto_pad="SAME_UPPER" if pad == "SAME" else "VALID")
            out = self._node("MaxPool" if op == "MaxPool" else "AveragePool", [x], op.lower(), **attrs)
        elif op == "Pad":
            x = self._activation(ins[0])
            p = self.g.consts[_strip(ins[1])].astype(np.int64)   # NHWC [4, 2]
            p = p[[0, 3, 1, 2]]
            out = self._node("Pad", [x, self.const(np.concatenate([p[:, 0], p[:, 1]]), "pads")], "pad")
        elif op == "ResizeBilinear":
            x = self._activation(ins[0])
            size = [int(v) for v in self.g.consts[_strip(ins[1])]]
            if _attr_bool(node, "align_corners"):
                mode = "align_corners"
            elif _attr_bool(node, "half_pixel_centers"):
                mode = "half_pixel"
            else:
                mode = "asymmetric"
            shape = self._node("Shape", [x], "shape")
            nc = self._node("Slice", [shape, self.const(np.array([0], np.int64)),
                                      self.const(np.array([2], np.int64))], "nc")
            sizes = self._node("Concat", [nc, self.const(np.array(size, np.int64))], "sizes", axis=0)
            out = self._node("Resize", [x, "", "", sizes], "resize", mode="linear",
                             coordinate_transformation_mode=mode)
        elif op == "Reshape":
            # Only the flattening of a 1x1 spatial map is handled; in NCHW and
            # NHWC its element order is then the same.
            x = self._activation(ins[0])
            shape = [int(v) for v in self.g.consts[_strip(ins[1])]]
            if len(shape) != 2:
                raise ValueError(f"reshape to {shape} not handled")
            out = self._node("Reshape", [x, self.const(np.array(shape, np.int64), "shape")], "reshape")
            rank = 2
        else:
            raise ValueError(f"op {op} ({name}) not handled")

        self.names[name] = out
        self.ranks[name] = rank
        return out

    def bind_input(self, tf_name, onnx_name):
        self.names[tf_name] = onnx_name
        self.ranks[tf_name] = 4


def convert(graph, prefix, input_tensor, outputs):
    """Converts the part of `graph` that `outputs` (TF node names) need.

    `input_tensor` is the ONNX name of an NCHW float tensor fed to the graph's
    single placeholder. Returns (nodes, initializers, [ONNX output names]).
    """
    placeholders = [n["name"] for n in graph.nodes if n["op"] == "Placeholder"]
    if len(placeholders) != 1:
        raise ValueError("graphs with one input only")
    conv = Converter(graph, prefix)
    conv.bind_input(placeholders[0], input_tensor)
    outs = [conv.convert(o) for o in outputs]
    return conv.nodes, conv.initializers, outs


def float_tensor_info(name, shape):
    return helper.make_tensor_value_info(name, TensorProto.FLOAT, shape)
