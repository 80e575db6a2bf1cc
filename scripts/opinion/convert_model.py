#!/usr/bin/python3
"""Converts the Keras layer model written by extract_model.cjs into an ONNX file that OpenCV's DNN
module reads. Usage: convert_model.py MODEL_DIR OUT.onnx

The weights are stored as 8-bit numbers with a minimum and a step per tensor; they are expanded
to 32-bit floats exactly as TensorFlow.js expands them when it loads the model (q * scale + min
in double precision, then rounded to float32), so the converted model holds the same numbers
the JavaScript classifier computes with.

The ONNX model takes its input as 1 x 3 x 224 x 224 (channels first, red, green, blue, values
0 to 1) and gives the five class probabilities. Only the layer kinds this model uses are known;
anything else stops the conversion with a message.
"""

import json
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

# Opset 10: the last whose Clip takes its bounds as attributes, the form OpenCV 4.6 reads.
OPSET = 10


def load_weights(model_dir):
    with open(f"{model_dir}/model.json", encoding="utf-8") as f:
        model = json.load(f)
    with open(f"{model_dir}/weights.bin", "rb") as f:
        data = f.read()
    weights = {}
    offset = 0
    for group in model["weightsManifest"]:
        for entry in group["weights"]:
            count = int(np.prod(entry["shape"])) if entry["shape"] else 1
            quant = entry.get("quantization")
            if entry["dtype"] != "float32":
                sys.exit(f"unexpected weight type {entry['dtype']} for {entry['name']}")
            if quant is None:
                values = np.frombuffer(data, dtype="<f4", count=count, offset=offset).astype(np.float32)
                offset += count * 4
            elif quant["dtype"] == "uint8":
                q = np.frombuffer(data, dtype=np.uint8, count=count, offset=offset)
                values = (q.astype(np.float64) * quant["scale"] + quant["min"]).astype(np.float32)
                offset += count
            else:
                sys.exit(f"unexpected quantization {quant['dtype']} for {entry['name']}")
            weights[entry["name"]] = values.reshape(entry["shape"])
    if offset != len(data):
        sys.exit(f"weight file holds {len(data)} bytes, the manifest describes {offset}")
    return model, weights


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: convert_model.py MODEL_DIR OUT.onnx")
    model, weights = load_weights(sys.argv[1])
    config = model["modelTopology"]["model_config"]["config"]
    layers = config["layers"]

    nodes = []
    initializers = []
    output_of = {}  # Keras layer name -> ONNX value name
    pending_pad = {}  # ZeroPadding2D layer name -> (input value, [top, left, bottom, right])
    used = set()

    def add_const(name, array):
        initializers.append(numpy_helper.from_array(np.ascontiguousarray(array), name))
        used.add(name)
        return name

    def source(layer, index=0):
        return layer["inbound_nodes"][0][index][0]

    for layer in layers:
        kind = layer["class_name"]
        name = layer["name"]
        cfg = layer["config"]
        if kind == "InputLayer":
            if cfg["batch_input_shape"][1:] != [224, 224, 3]:
                sys.exit("unexpected input shape")
            output_of[name] = "input"
        elif kind == "ZeroPadding2D":
            (top, bottom), (left, right) = cfg["padding"]
            pending_pad[name] = (output_of[source(layer)], [top, left, bottom, right])
        elif kind in ("Conv2D", "DepthwiseConv2D"):
            src = source(layer)
            pads = [0, 0, 0, 0]
            if src in pending_pad:
                inp, pads = pending_pad[src]
            else:
                inp = output_of[src]
            kh, kw = cfg["kernel_size"]
            if cfg["padding"] == "same":
                if cfg["strides"] != [1, 1] or kh % 2 == 0 or kw % 2 == 0 or pads != [0, 0, 0, 0]:
                    sys.exit(f"{name}: 'same' padding only with stride 1 and odd kernels")
                pads = [kh // 2, kw // 2, kh // 2, kw // 2]
            if cfg["dilation_rate"] != [1, 1] or cfg["activation"] != "linear":
                sys.exit(f"{name}: unexpected convolution settings")
            if kind == "Conv2D":
                kernel = weights[f"{name}/kernel"].transpose(3, 2, 0, 1)  # kh kw in out -> out in kh kw
                group = 1
            else:
                if cfg.get("depth_multiplier", 1) != 1:
                    sys.exit(f"{name}: depth multiplier other than 1")
                kernel = weights[f"{name}/depthwise_kernel"].transpose(2, 3, 0, 1)  # kh kw in 1 -> in 1 kh kw
                group = kernel.shape[0]
            inputs = [inp, add_const(f"{name}/W", kernel)]
            if cfg["use_bias"]:
                inputs.append(add_const(f"{name}/B", weights[f"{name}/bias"]))
            nodes.append(helper.make_node("Conv", inputs, [name], name=name, kernel_shape=[kh, kw],
                                          strides=cfg["strides"], pads=pads, group=group))
            output_of[name] = name
        elif kind == "BatchNormalization":
            if cfg["axis"] not in (-1, 3) or not cfg["center"] or not cfg["scale"]:
                sys.exit(f"{name}: unexpected batch normalization settings")
            inputs = [output_of[source(layer)]]
            for part in ("gamma", "beta", "moving_mean", "moving_variance"):
                inputs.append(add_const(f"{name}/{part}", weights[f"{name}/{part}"]))
            nodes.append(helper.make_node("BatchNormalization", inputs, [name], name=name,
                                          epsilon=float(cfg["epsilon"])))
            output_of[name] = name
        elif kind == "ReLU":
            if cfg.get("negative_slope", 0) != 0 or cfg.get("threshold", 0) != 0:
                sys.exit(f"{name}: unexpected ReLU settings")
            inputs = [output_of[source(layer)]]
            if cfg.get("max_value") is None:
                nodes.append(helper.make_node("Relu", inputs, [name], name=name))
            else:
                nodes.append(helper.make_node("Clip", inputs, [name], name=name,
                                              min=0.0, max=float(cfg["max_value"])))
            output_of[name] = name
        elif kind == "Add":
            inputs = [output_of[source(layer, i)] for i in range(len(layer["inbound_nodes"][0]))]
            nodes.append(helper.make_node("Add", inputs, [name], name=name))
            output_of[name] = name
        elif kind == "AveragePooling2D":
            if cfg["padding"] != "valid" or cfg["pool_size"] != cfg["strides"]:
                sys.exit(f"{name}: unexpected pooling settings")
            nodes.append(helper.make_node("AveragePool", [output_of[source(layer)]], [name], name=name,
                                          kernel_shape=cfg["pool_size"], strides=cfg["strides"]))
            output_of[name] = name
        elif kind == "Flatten":
            # The pooling before it leaves 1 x 1 pixels, so channels-first and channels-last
            # flatten to the same order.
            nodes.append(helper.make_node("Flatten", [output_of[source(layer)]], [name], name=name, axis=1))
            output_of[name] = name
        elif kind == "Dropout":
            output_of[name] = output_of[source(layer)]
        elif kind == "Dense":
            # Weights stored out x in with transB, the layout OpenCV's Gemm import takes.
            inputs = [output_of[source(layer)], add_const(f"{name}/W", weights[f"{name}/kernel"].T)]
            inputs.append(add_const(f"{name}/B", weights[f"{name}/bias"]))
            linear = f"{name}/linear"
            nodes.append(helper.make_node("Gemm", inputs, [linear], name=linear, transB=1))
            activation = cfg["activation"]
            if activation == "relu":
                nodes.append(helper.make_node("Relu", [linear], [name], name=name))
            elif activation == "softmax":
                nodes.append(helper.make_node("Softmax", [linear], [name], name=name, axis=1))
            elif activation == "linear":
                nodes.append(helper.make_node("Identity", [linear], [name], name=name))
            else:
                sys.exit(f"{name}: unexpected activation {activation}")
            output_of[name] = name
        else:
            sys.exit(f"unknown layer kind {kind} ({name})")

    unused = [w for w in weights if not any(u.startswith(w.rsplit("/", 1)[0] + "/") for u in used)]
    if unused:
        sys.exit(f"weights left unused: {unused}")
    final = output_of[config["output_layers"][0][0]]
    nodes.append(helper.make_node("Identity", [final], ["probabilities"], name="probabilities"))
    graph = helper.make_graph(
        nodes, "opinion_classifier",
        [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 3, 224, 224])],
        [helper.make_tensor_value_info("probabilities", TensorProto.FLOAT, [1, 5])],
        initializers)
    onnx_model = helper.make_model(graph, producer_name="kelda-convert-model",
                                   opset_imports=[helper.make_opsetid("", OPSET)])
    onnx_model.doc_string = "Default model (MobileNetV2) of the npm package nsfwjs 4.4.0, MIT licence"
    onnx.checker.check_model(onnx_model)
    onnx.save(onnx_model, sys.argv[2])


if __name__ == "__main__":
    main()
